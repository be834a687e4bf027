/*
 * Finds the image memory behind a painter and copies rows of glyph-cell pixels into it. `Under`
 * reads the painter's transform as whole quarters, gives no canvas when a condition fails, and
 * narrows the clip to the area, the image and the system clip. That clip is what bounds the raw
 * writes of `CopyRow`. The canvas keeps a bare pointer, so it must not outlive those pixels.
 */
#include "PaneCanvas.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <cmath>
#include <cstring>

namespace {

// A cell's line is a few pixels wide: copied four at a time in place, it costs a fraction of a
// call to the library's memcpy, and a pane copies some thirty thousand of them per frame.
void CopyPixels(const uint32_t* from, int count, uint32_t* to) {
    int done = 0;
    for (; done + 4 <= count; done += 4)
        std::memcpy(to + done, from + done, 4 * sizeof(uint32_t));
    for (; done < count; ++done)
        to[done] = from[done];
}

// Exact or nothing: 1.25 gives 5, but 1.1 would be 4.4 and gives none. The bound keeps the cast to
// int in range.
std::optional<int> Quarters(qreal value) {
    const qreal quarters = value * GlyphCells::kQuarters;
    if (quarters != std::floor(quarters) || std::abs(quarters) >= 1 << 24)
        return std::nullopt;
    return static_cast<int>(quarters);
}

// The device pixels `area` covers wholly, and those it touches.
QRect Inside(const DeviceGrid& grid, const QRect& area) {
    // QRect's right() is the last pixel inside, hence the + 1 and - 1. At scale 5 and origin 0,
    // logical pixels 1 to 2 span quarters 5 to 15: wholly covered is pixel 2, touched are 1 to 3.
    return QRect(QPoint(CeilPixel(grid.scale * area.left() + grid.x),
                        CeilPixel(grid.scale * area.top() + grid.y)),
                 QPoint(FloorPixel(grid.scale * (area.right() + 1) + grid.x) - 1,
                        FloorPixel(grid.scale * (area.bottom() + 1) + grid.y) - 1));
}
QRect Covering(const DeviceGrid& grid, const QRect& area) {
    return QRect(QPoint(FloorPixel(grid.scale * area.left() + grid.x),
                        FloorPixel(grid.scale * area.top() + grid.y)),
                 QPoint(CeilPixel(grid.scale * (area.right() + 1) + grid.x) - 1,
                        CeilPixel(grid.scale * (area.bottom() + 1) + grid.y) - 1));
}

qsizetype Stride(const QImage& image) {
    return image.bytesPerLine() / static_cast<qsizetype>(sizeof(uint32_t));
}

}  // namespace

std::optional<PaneCanvas> PaneCanvas::Under(QPainter& painter, const QRect& area) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    const QTransform toDevice = painter.deviceTransform();
    const std::optional<int> scale = Quarters(toDevice.m11());
    const std::optional<int> x = Quarters(toDevice.dx());
    const std::optional<int> y = Quarters(toDevice.dy());
    // With no engine `device` is null too, so testing it first guards the calls on `engine`.
    if (device == nullptr || engine->type() != QPaintEngine::Raster ||
        device->devType() != QInternal::Image || painter.hasClipping() ||
        toDevice.type() > QTransform::TxScale || toDevice.m22() != toDevice.m11() || !scale ||
        *scale <= 0 || !x || !y)
        return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_RGB32 &&
        image->format() != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    const DeviceGrid grid{*scale, *x, *y};
    const QRect inside = Inside(grid, area);
    const QRect outer = Covering(grid, area);
    QRect clip = inside & image->rect();
    const QRegion allowed = engine->systemClip();
    // An empty system clip means no limit; intersecting with it would leave nothing to write.
    if (!allowed.isEmpty()) {
        if (allowed.rectCount() != 1)
            return std::nullopt;
        clip &= allowed.boundingRect();
    }
    // constBits() does not detach, where bits() could move the image to a fresh copy.
    return PaneCanvas(reinterpret_cast<uint32_t*>(const_cast<uchar*>(image->constBits())),
                      Stride(*image), grid, clip, inside, outer);
}

void PaneCanvas::CopyRow(std::span<const Piece> pieces, int top, int height) {
    const int from = std::max(top, clip_.top());
    const int to = std::min(top + height, clip_.bottom() + 1);
    for (int y = from; y < to; ++y) {
        uint32_t* line = pixels_ + y * stride_;
        for (const Piece& piece : pieces) {
            const int left = std::max(piece.x, clip_.left());
            const int right = std::min(piece.x + piece.width, clip_.right() + 1);
            if (left < right) {
                CopyPixels(piece.lines + (y - top) * piece.stride + (left - piece.x), right - left,
                           line + left);
            }
        }
    }
}
