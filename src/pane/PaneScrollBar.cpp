/*
 * Redraws the scroll bar only when its slider's rectangle, or its standing at either end, differs
 * from the look last recorded.
 */
#include "PaneScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

void PaneScrollBar::sliderChange(SliderChange change) {
    if (change == SliderOrientationChange) {
        // An empty look equals no other, so the next check redraws.
        drawn_.reset();
        QScrollBar::sliderChange(change);
    } else if (!changingAtOnce_) {
        UpdateIfLookChanged();
    }
}

void PaneScrollBar::UpdateIfLookChanged() {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const Look look{
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
    if (look == drawn_)
        return;
    drawn_ = look;
    update();
}
