#include "HelpU.h"

#include <QShowEvent>
#include <QStyle>

#include "ToolWindow.h"
#include "WindowPlacement.h"

THelpF::THelpF(QWidget* parent) : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::HelpF>()) {
    ui_->setupUi(this);
    // The form gives the window's outer size, frame included.
    formOuterSize_ = size();
    GiveStandardIconWhenShown(*ui_->BitBtn1, QStyle::SP_DialogCloseButton);
    // Only the button closes on Esc: in a field Esc must leave the window open,
    // so the window itself has no Esc handling.
    ui_->BitBtn1->installEventFilter(this);
    // The window remembers its focused control while hidden; this makes the
    // button the one for the first show.
    ui_->BitBtn1->setFocus();
}

THelpF::~THelpF() = default;

void THelpF::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // The first show gives the window its outer size; later shows keep the size the engineer
    // left it at. Every show centres it on the console.
    const bool firstShow = !shownBefore_;
    shownBefore_ = true;
    PlaceByOuterRect(*this, [this, firstShow](const QMargins& frame) {
        return CentredOnParent(*this, firstShow ? formOuterSize_ : size().grownBy(frame));
    });
}

bool THelpF::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->BitBtn1 && BitBtn1KeyPress(*event))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool THelpF::BitBtn1KeyPress(const QEvent& event) {
    return CloseOnEsc(*this, event);
}
