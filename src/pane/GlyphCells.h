// The character cells of a monospaced font, each drawn once by Qt in a pair of colours and then
// copied as pixels. A receive pane changes every row on screen at each frame, and drawing its
// glyphs one by one through the paint engine costs several times what copying their pixels does.
//
// The cells are drawn at the device's resolution. On a scaled screen a column or a row may end
// within a device pixel (a column of 9 pixels is 11.25 device pixels at 1.25): a cell then starts
// at the pixel that holds its column's start, a quarter, a half or three quarters of a pixel
// before it, and each of those phases has cells of its own, drawn there.
#pragma once

#include <QRawFont>
#include <QRgb>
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

    // A column and a row of the font in logical pixels, and the device pixels per logical one.
    struct Geometry {
        qreal scale = 1;
        qreal advance = 0;
        int lineHeight = 0;
        int ascent = 0;
        bool operator==(const Geometry&) const = default;
    };

    // Device positions are counted in quarters of a pixel; a phase is where a cell's column or
    // row starts within its first pixel, in quarters.
    static constexpr int kQuarters = 4;
    struct Phase {
        int x = 0;
        int y = 0;
    };

    // Cells for `geometry`; the cells drawn so far are forgotten.
    void Reset(const QRawFont& font, Geometry geometry);
    const Geometry& Layout() const { return geometry_; }
    // Whether there are cells: only when a column and a row span whole quarters of a device pixel.
    bool Serves() const { return advance_ > 0 && lineHeight_ > 0; }
    // A column's and a row's extent on the device, in quarters of a pixel.
    int Advance() const { return advance_; }
    int LineHeight() const { return lineHeight_; }
    // The pixels of a cell whose column or row starts at `phase`.
    int Width(int phase) const { return (phase + advance_) / kQuarters; }
    int Height(int phase) const { return (phase + lineHeight_) / kQuarters; }

    // A cell's pixels: `Height(phase.y)` lines of `Width(phase.x) + 1` opaque RGB32 pixels, the
    // cell and the first pixel of the next column's cell. A glyph may ink that pixel (a column
    // ending within a pixel shares it with the next), and the next glyph may ink its own first
    // pixel; Qt's drawing shows there whichever glyph inks it, so a row copies it from that
    // glyph's cell, and where both do, the row is drawn through Qt.
    struct Pixels {
        std::unique_ptr<uint32_t[]> lines;
        bool inksFirst = false;  // the glyph inks the cell's first column
        bool inksNext = false;   // the glyph inks the first column of the next cell
    };

    // The cell of `ch` at `phase`, or null when `ch` has none: the font lacks it, or its ink
    // leaves the cell and the pixel after it, or touches the line of pixels the cell shares with
    // the row above (its first line when its phase is not 0). A blank's cell is the background
    // alone. The pixels stay where they are until the next Reset, or until cells in a ninth pair
    // of colours push out the oldest pair's.
    const Pixels* Cell(char16_t ch, Colours colours, Phase phase);

private:
    static constexpr int32_t kNotDrawn = -2;
    static constexpr int32_t kNoCell = -1;
    static constexpr size_t kPhases = kQuarters * kQuarters;

    struct ColourSet {
        Colours colours;
        std::vector<std::unique_ptr<Pixels>> cells;  // each cell's pixels, drawn once
        // A cell's place in `cells`, kNotDrawn or kNoCell: Latin-1 by phase and character, the
        // others by phase and character together.
        std::vector<int32_t> latin1;
        std::unordered_map<uint32_t, int32_t> others;
    };

    ColourSet& SetFor(Colours colours);
    int32_t Draw(ColourSet& set, char16_t ch, Phase phase) const;

    QRawFont font_;
    Geometry geometry_;
    int advance_ = 0;     // in quarters of a device pixel, 0 where not whole quarters
    int lineHeight_ = 0;  // likewise
    std::vector<ColourSet> sets_;
    size_t lastSet_ = 0;  // the set asked for last
};
