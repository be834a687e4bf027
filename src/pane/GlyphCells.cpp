#include "GlyphCells.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Draws one glyph through a painter on a widget. Qt picks the glyphs' rendering by the device a
// painter works on: on a widget the font's own (sub-pixel where the desktop asks for it), on an
// image plain grey levels. Drawn through a widget, a cell has exactly the pixels the pane's own
// painting would give the glyph. `toDevice` scales as the screen does and puts the glyph's
// origin where it falls within a device pixel in the pane, so the glyph is rendered as there.
class GlyphPainter : public QWidget {
public:
    GlyphPainter(const QRawFont& font, quint32 glyph, QPointF baseline, QTransform toDevice,
                 QColor colour)
        : font_(font), glyph_(glyph), baseline_(baseline), toDevice_(toDevice), colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setWorldTransform(toDevice_);
        painter.setPen(colour_);
        QGlyphRun run;
        run.setRawFont(font_);
        run.setRawData(&glyph_, &baseline_, 1);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }

private:
    QRawFont font_;
    quint32 glyph_;
    QPointF baseline_;
    QTransform toDevice_;
    QColor colour_;
};

// A logical length on the device in quarters of a pixel, or 0 where that is no whole number.
int InQuarters(qreal length, qreal scale) {
    const qreal quarters = length * scale * GlyphCells::kQuarters;
    return quarters == std::floor(quarters) && quarters < 1 << 20 ? static_cast<int>(quarters) : 0;
}

}  // namespace

void GlyphCells::Reset(const QRawFont& font, Geometry geometry) {
    font_ = font;
    geometry_ = geometry;
    advance_ = InQuarters(geometry.advance, geometry.scale);
    lineHeight_ = InQuarters(geometry.lineHeight, geometry.scale);
    sets_.clear();
}

const GlyphCells::Pixels* GlyphCells::Cell(char16_t ch, Colours colours, Phase phase) {
    ColourSet& set = SetFor(colours);
    const auto phaseIndex = static_cast<size_t>(phase.y * kQuarters + phase.x);
    int32_t& place = ch < 256
                         ? set.latin1[phaseIndex * 256 + ch]
                         : set.others.try_emplace(phaseIndex << 16 | ch, kNotDrawn).first->second;
    if (place == kNotDrawn)
        place = Draw(set, ch, phase);
    return place == kNoCell ? nullptr : set.cells[static_cast<size_t>(place)].get();
}

GlyphCells::ColourSet& GlyphCells::SetFor(Colours colours) {
    // A row asks for the same colours cell after cell.
    if (lastSet_ < sets_.size() && sets_[lastSet_].colours == colours)
        return sets_[lastSet_];
    const auto found = std::find_if(sets_.begin(), sets_.end(),
                                    [&](const ColourSet& set) { return set.colours == colours; });
    lastSet_ = static_cast<size_t>(found - sets_.begin());
    if (found != sets_.end())
        return *found;
    // A pane draws in two pairs of colours, plain and selected; a palette that changes often
    // (focus, activation) leaves a few more.
    constexpr size_t kMostSets = 8;
    if (sets_.size() == kMostSets) {
        sets_.erase(sets_.begin());
        --lastSet_;
    }
    ColourSet& set = sets_.emplace_back();
    set.colours = colours;
    set.latin1.assign(kPhases * 256, kNotDrawn);
    return set;
}

// The glyph is drawn on the background with room all round; ink outside its cell means the
// glyph would reach into a neighbour's, which a copied cell cannot show.
int32_t GlyphCells::Draw(ColourSet& set, char16_t ch, Phase phase) const {
    const QChar character(ch);
    quint32 glyph = 0;
    int glyphCount = 1;
    const bool blank = ch == u' ';
    if (!Serves() || !font_.isValid() ||
        (!blank && (!font_.glyphIndexesForChars(&character, 1, &glyph, &glyphCount) ||
                    glyphCount != 1 || glyph == 0)))
        return kNoCell;

    const int width = Width(phase.x);
    const int height = Height(phase.y);
    const int pad = std::max(width, height);
    QImage image(width + 2 * pad, height + 2 * pad, QImage::Format_RGB32);
    image.fill(set.colours.background);
    if (!blank) {
        const qreal scale = geometry_.scale;
        const QTransform toDevice(scale, 0, 0, scale, pad + qreal(phase.x) / kQuarters,
                                  pad + qreal(phase.y) / kQuarters);
        GlyphPainter painter(font_, glyph, QPointF(0, geometry_.ascent), toDevice,
                             QColor::fromRgba(set.colours.text));
        painter.resize(image.size());
        painter.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    }

    // The cell and the next one's first column. A row whose top lies within a pixel shares that
    // line of pixels with the row above, which may be drawn through Qt (a selection's band there
    // is filled after the cells): the glyph must leave it alone.
    const QRect cell(pad, pad, width + 1, height);
    const QRect ink = cell.adjusted(0, phase.y != 0, 0, 0);
    const uint32_t paper = 0xFF000000u | set.colours.background;
    Pixels pixels;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == paper)
                continue;
            if (!ink.contains(x, y))
                return kNoCell;
            pixels.inksFirst = pixels.inksFirst || x == cell.left();
            pixels.inksNext = pixels.inksNext || x == cell.right();
        }
    }
    pixels.lines = std::make_unique<uint32_t[]>(static_cast<size_t>(cell.width()) * height);
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        std::copy_n(line + cell.left(), cell.width(),
                    pixels.lines.get() + (y - cell.top()) * cell.width());
    }
    set.cells.push_back(std::make_unique<Pixels>(std::move(pixels)));
    return static_cast<int32_t>(set.cells.size() - 1);
}
