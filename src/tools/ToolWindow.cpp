#include "ToolWindow.h"

#include <QKeyEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

Qt::WindowFlags FixedFrameFlags(Qt::WindowType type) {
    return type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

namespace {

void CentreIn(QWidget& window, const QRect& area) {
    QRect frame = window.frameGeometry();
    frame.moveCenter(area.center());
    // A window larger than the screen shows its top left corner, where the
    // caption and the close box are.
    const QRect screen = window.screen()->availableGeometry();
    frame.moveRight(std::min(frame.right(), screen.right()));
    frame.moveBottom(std::min(frame.bottom(), screen.bottom()));
    frame.moveLeft(std::max(frame.left(), screen.left()));
    frame.moveTop(std::max(frame.top(), screen.top()));
    window.move(frame.topLeft());
}

}  // namespace

void CentreOnParent(QWidget& window) {
    const QWidget* parent = window.parentWidget();
    if (parent == nullptr) {
        CentreOnScreen(window);
        return;
    }
    CentreIn(window, parent->window()->frameGeometry());
}

void CentreOnScreen(QWidget& window) {
    CentreIn(window, window.screen()->availableGeometry());
}

bool CloseOnEsc(QWidget& window, const QEvent& event) {
    if (event.type() != QEvent::KeyPress)
        return false;
    if (static_cast<const QKeyEvent&>(event).key() != Qt::Key_Escape)
        return false;
    window.close();
    return true;
}
