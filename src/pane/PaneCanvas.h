// Where the pane's viewport lies on the device's pixels, and the canvas its rows are copied into
// from the glyph cells: the window's own image, written in place where Qt's painter allows it.
#pragma once

#include <QRect>
#include <QRgb>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "GlyphCells.h"

class QImage;
class QPainter;

// How the viewport's logical pixels lie on the device's: a device position is `scale` × logical +
// origin (`x`, `y`), in quarters of a device pixel.
struct DeviceGrid {
    int scale = 4;
    int x = 0;
    int y = 0;
    bool operator==(const DeviceGrid&) const = default;
};

// A device position in quarters of a pixel: the pixel it lies in, where in it, and the first
// pixel at or after it.
inline int FloorPixel(int quarters) {
    return quarters >= 0 ? quarters / GlyphCells::kQuarters
                         : -((-quarters + GlyphCells::kQuarters - 1) / GlyphCells::kQuarters);
}
inline int PhaseOf(int quarters) {
    return quarters - FloorPixel(quarters) * GlyphCells::kQuarters;
}
inline int CeilPixel(int quarters) {
    return FloorPixel(quarters) + (PhaseOf(quarters) != 0);
}

// The columns of a cell's lines a row writes: from the pixel its column starts within, but that
// pixel left to the cell before where that glyph inks it, and on to the next column's first pixel
// where this glyph inks it. None where both glyphs ink the pixel they share.
struct CellSpan {
    int skip = 0;
    int width = 0;
};
inline std::optional<CellSpan> SpanAfter(const GlyphCells::Pixels* before,
                                         const GlyphCells::Pixels& cell, int width) {
    const bool taken = before != nullptr && before->inksNext;
    if (taken && cell.inksFirst)
        return std::nullopt;
    return CellSpan{taken, width + cell.inksNext - taken};
}

// 32-bit pixels the viewport is painted into, in the device's own pixels. The viewport's logical
// pixels map to them by a scale and an offset of whole quarters of a device pixel (`DeviceGrid`),
// and only `Clip()` is written: the device pixels that lie wholly inside the area painted.
class PaneCanvas {
public:
    // The image the painter writes to, when the viewport lies in it on quarters of a pixel (the
    // window's backing store, or an image the viewport is rendered into); the area is clipped
    // further to what the painter may paint. Its pixels are written in place: the paint engine
    // draws into the same memory, so a copy-on-write detach must not happen here.
    //
    // Writing there takes from Qt what its documentation does not promise; each point is checked
    // here, and any other painter draws through Qt:
    // - a raster engine paints into the QImage that its paintDevice() is, in that image's own
    //   memory (engine type Raster, device type Image);
    // - that image holds 32-bit pixels whose opaque values are a cell's (RGB32 or
    //   ARGB32_Premultiplied);
    // - the painter's device transform, which includes the screen's scale and the widget's offset
    //   in the window, scales both ways alike and moves, each by whole quarters of a pixel;
    // - the painter clips only by the engine's system clip (hasClipping() is false), and that is
    //   one rectangle, or none.
    // Whether the pixels land where the painter's own drawing does is proved in pixels for each
    // image and place (PaintFromCells draws glyphs through the painter and compares), so a painter
    // that meets all of this and still paints elsewhere is drawn through Qt too.
    static std::optional<PaneCanvas> Under(QPainter& painter, const QRect& area);

    const uint32_t* Pixels() const { return pixels_; }
    const DeviceGrid& GridOf() const { return grid_; }
    const QRect& Clip() const { return clip_; }

    // Whether all of `rect` (device pixels) may be written.
    bool Holds(const QRect& rect) const { return clip_.contains(rect); }

    // Which edges of the painted area lie within a device pixel, and whether `rect` reaches such
    // a pixel, which the area covers only in part. Qt decides whether it paints such a pixel; the
    // canvas leaves them to Qt.
    Qt::Edges PartPixelEdges() const {
        return Qt::Edges()
            .setFlag(Qt::LeftEdge, outer_.left() != inside_.left())
            .setFlag(Qt::TopEdge, outer_.top() != inside_.top())
            .setFlag(Qt::RightEdge, outer_.right() != inside_.right())
            .setFlag(Qt::BottomEdge, outer_.bottom() != inside_.bottom());
    }
    bool ReachesPartPixels(const QRect& rect) const {
        const QRect seen = rect & outer_;
        return !seen.isEmpty() && !clip_.contains(seen);
    }

    // Pixels of a cell to write into a row: from `lines` (a line of pixels every `stride`),
    // `width` pixels a line, at device column `x`.
    struct Piece {
        const uint32_t* lines = nullptr;
        int stride = 0;
        int x = 0;
        int width = 0;
    };

    // What a row writes of `cell`, a glyph's cell whose column starts at device position `x` (in
    // quarters of a pixel) after the cell `before`; none when there is no cell, or when both
    // glyphs ink the pixel they share.
    static std::optional<Piece> PieceOf(const GlyphCells& cells, const GlyphCells::Pixels* before,
                                        const GlyphCells::Pixels* cell, int x) {
        const int width = cells.Width(PhaseOf(x));
        const std::optional<CellSpan> span =
            cell != nullptr ? SpanAfter(before, *cell, width) : std::nullopt;
        if (!span)
            return std::nullopt;
        return Piece{cell->lines.get() + span->skip, width + 1, FloorPixel(x) + span->skip,
                     span->width};
    }

    // Whether the row of `height` lines from `top` shows `piece`, alpha aside.
    bool Shows(const Piece& piece, int top, int height) const {
        for (int y = 0; y < height; ++y) {
            const uint32_t* line = pixels_ + (top + y) * stride_ + piece.x;
            for (int x = 0; x < piece.width; ++x) {
                if ((line[x] | 0xFF000000u) != (piece.lines[y * piece.stride + x] | 0xFF000000u))
                    return false;
            }
        }
        return true;
    }

    void Fill(const QRect& rect, QRgb colour) {
        const QRect target = rect & clip_;
        for (int y = target.top(); y <= target.bottom(); ++y)
            std::fill_n(pixels_ + y * stride_ + target.left(), target.width(),
                        0xFF000000u | colour);
    }

    // Writes a row of `height` lines from `top`, its pieces side by side on each line, in the
    // order the pixels lie in memory. A row is written only once all its cells are found, so a
    // row left to Qt has nothing of its cells under Qt's drawing.
    void CopyRow(std::span<const Piece> pieces, int top, int height);

private:
    PaneCanvas(uint32_t* pixels, qsizetype stride, DeviceGrid grid, QRect clip, QRect inside,
               QRect outer)
        : pixels_(pixels),
          stride_(stride),
          grid_(grid),
          clip_(clip),
          inside_(inside),
          outer_(outer) {}

    uint32_t* pixels_;
    qsizetype stride_;
    DeviceGrid grid_;
    QRect clip_;
    QRect inside_;
    QRect outer_;
};
