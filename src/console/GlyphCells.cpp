#include "GlyphCells.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace {

// Draws one glyph through a painter on a widget. Qt picks the glyphs' rendering by the device a
// painter works on: on a widget the font's own (sub-pixel where the desktop asks for it), on an
// image plain grey levels. Drawn through a widget, a cell has exactly the pixels the pane's own
// painting would give the glyph.
class GlyphPainter : public QWidget {
public:
    GlyphPainter(const QRawFont& font, quint32 glyph, QPointF baseline, QColor colour)
        : font_(font), glyph_(glyph), baseline_(baseline), colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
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
    QColor colour_;
};

}  // namespace

void GlyphCells::Reset(const QRawFont& font, int width, int height, int ascent) {
    font_ = font;
    width_ = width;
    height_ = height;
    ascent_ = ascent;
    sets_.clear();
}

const uint32_t* GlyphCells::Cell(char16_t ch, Colours colours) {
    ColourSet& set = SetFor(colours);
    int32_t& place = ch < set.latin1.size() ? set.latin1[ch]
                                            : set.others.try_emplace(ch, kNotDrawn).first->second;
    if (place == kNotDrawn)
        place = Draw(set, ch);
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
    set.latin1.fill(kNotDrawn);
    return set;
}

// The glyph is drawn on the background with room all round; ink outside its cell means the
// glyph would reach into a neighbour's, which a copied cell cannot show.
int32_t GlyphCells::Draw(ColourSet& set, char16_t ch) const {
    const QChar character(ch);
    quint32 glyph = 0;
    int glyphCount = 1;
    const bool blank = ch == u' ';
    if (width_ <= 0 || height_ <= 0 || !font_.isValid() ||
        (!blank && (!font_.glyphIndexesForChars(&character, 1, &glyph, &glyphCount) ||
                    glyphCount != 1 || glyph == 0)))
        return kNoCell;

    const int pad = height_;
    QImage image(width_ + 2 * pad, height_ + 2 * pad, QImage::Format_RGB32);
    image.fill(set.colours.background);
    if (!blank) {
        GlyphPainter painter(font_, glyph, QPointF(pad, pad + ascent_),
                             QColor::fromRgba(set.colours.text));
        painter.resize(image.size());
        painter.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    }

    const QRect cell(pad, pad, width_, height_);
    const uint32_t paper = 0xFF000000u | set.colours.background;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != paper && !cell.contains(x, y))
                return kNoCell;
        }
    }
    auto pixels = std::make_unique<uint32_t[]>(static_cast<size_t>(width_) * height_);
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        std::copy_n(line + cell.left(), width_, pixels.get() + (y - cell.top()) * width_);
    }
    set.cells.push_back(std::move(pixels));
    return static_cast<int32_t>(set.cells.size() - 1);
}
