#include "RowEdge.h"

#include <QChar>
#include <algorithm>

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
    CountColumns();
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
