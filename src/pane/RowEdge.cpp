#include "RowEdge.h"

#include <QChar>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <iterator>

namespace {

// A length in 64ths of a pixel, cut toward zero as QTextLayout's fixed-point numbers cut it.
int Fixed(qreal pixels) {
    return static_cast<int>(pixels * 64);
}

}  // namespace

void RowEdge::SetFont(const QFont& font) {
    metrics_ = QFontMetricsF(font);
    advance_ = std::max(1, Fixed(metrics_.horizontalAdvance(u'0')));
    widestInk_ = std::max(0, -Fixed(metrics_.minRightBearing()));
    inkPastAdvance_.clear();
    firstWordKeepsInk_ = LayoutKeepsFirstWordInk(font);
    CountColumns();
}

// Lays out, as a plain text editor lays out its lines, a first word of four columns whose last
// glyph's ink passes the row's edge, and a blank and a word after it, on a row that the word's
// advances fill: the line either keeps the word and its blank or ends before that glyph.
bool RowEdge::LayoutKeepsFirstWordInk(const QFont& font) const {
    const char16_t inky[] = {u'W', u'_', u'R', u'w', u'\u0416'};
    const auto glyph = std::find_if(std::begin(inky), std::end(inky),
                                    [this](char16_t ch) { return InkPastAdvance(ch) > 0; });
    if (glyph == std::end(inky))
        return true;  // no ink passes an edge: the rule never applies
    const QString text = QStringLiteral("000") + QChar(*glyph) + QStringLiteral(" 0");
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Room for the four advances and half the ink past the last one.
    line.setLineWidth((4 * advance_ + InkPastAdvance(*glyph) / 2) / 64.0);
    layout.endLayout();
    return line.textLength() > 3;
}

void RowEdge::SetWidth(qreal width) {
    width_ = Fixed(width);
    CountColumns();
}

void RowEdge::CountColumns() {
    columns_ = std::max(1, width_ / advance_);
    roomAfterLast_ = width_ - columns_ * advance_;
}

// The editor measures a glyph's ink only when the font's widest ink could pass the edge, so a
// font that under-states it keeps every glyph in the row; the pane keeps the same rows.
bool RowEdge::InkPassesEdge(char16_t ch) const {
    return widestInk_ > roomAfterLast_ && InkPastAdvance(ch) > roomAfterLast_;
}

int RowEdge::InkPastAdvance(char16_t ch) const {
    // Half a surrogate pair names no glyph of its own.
    if (QChar::isSurrogate(ch))
        return 0;
    const auto [kept, added] = inkPastAdvance_.try_emplace(ch, 0);
    if (added)
        kept->second = std::max(0, -Fixed(metrics_.rightBearing(QChar(ch))));
    return kept->second;
}
