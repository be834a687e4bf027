// The character cells of a monospaced font, each drawn once by Qt in a pair of colours and then
// copied as pixels. A receive pane changes every row on screen at each frame, and drawing its
// glyphs one by one through the paint engine costs several times what copying their pixels does.
#pragma once

#include <QRawFont>
#include <QRgb>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class GlyphCells {
public:
    // The text may be translucent; the background is opaque (its alpha is ignored).
    struct Colours {
        QRgb text = 0;
        QRgb background = 0;
        bool operator==(const Colours&) const = default;
    };

    // Cells of `width` × `height` pixels, the baseline `ascent` pixels below their top; the cells
    // drawn so far are forgotten.
    void Reset(const QRawFont& font, int width, int height, int ascent);
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The cell of `ch` (an opaque RGB32 pixel per column, `Height()` lines of `Width()`), or null
    // when `ch` has none: the font lacks it, or its ink leaves the cell and would overlap a
    // neighbour's. A blank's cell is the background alone. The pixels stay where they are until
    // the next Reset, or until cells in a ninth pair of colours push out the oldest pair's.
    const uint32_t* Cell(char16_t ch, Colours colours);

private:
    static constexpr int32_t kNotDrawn = -2;
    static constexpr int32_t kNoCell = -1;

    struct ColourSet {
        Colours colours;
        std::vector<std::unique_ptr<uint32_t[]>> cells;  // each cell's pixels, drawn once
        std::array<int32_t, 256> latin1;  // a cell's place in `cells`, kNotDrawn or kNoCell
        std::unordered_map<char16_t, int32_t> others;
    };

    ColourSet& SetFor(Colours colours);
    int32_t Draw(ColourSet& set, char16_t ch) const;

    QRawFont font_;
    int width_ = 0;
    int height_ = 0;
    int ascent_ = 0;
    std::vector<ColourSet> sets_;
    size_t lastSet_ = 0;  // the set asked for last
};
