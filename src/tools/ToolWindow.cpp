#include "ToolWindow.h"

#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

Qt::WindowFlags FixedFrameFlags(Qt::WindowType type) {
    return type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

namespace {

bool FrameKnown(const QWidget& window) {
    return OuterRect(window) != window.geometry();
}

// Runs a placement again once the window manager has framed the window, then goes. The frame
// becomes known around the window's first exposure, or with the moves and resizes the window
// manager makes when it frames the window; a frameless window never needs the second run.
class PlacementOnceFramed : public QObject {
public:
    PlacementOnceFramed(QWidget& window, std::function<void()> place)
        : QObject(window.windowHandle()), window_(&window), place_(std::move(place)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Expose && type != QEvent::Move && type != QEvent::Resize)
            return false;
        if (window_ && FrameKnown(*window_)) {
            watched->removeEventFilter(this);
            deleteLater();
            place_();
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> place_;
};

void CentreIn(QWidget& window, const QRect& area) {
    QRect frame = OuterRect(window);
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

QRect OuterRect(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return frame.contains(inner) ? frame : inner;
}

void PlaceByFrame(QWidget& window, const std::function<void()>& place) {
    place();
    QWindow* handle = window.windowHandle();
    if (handle == nullptr || FrameKnown(window))
        return;
    handle->installEventFilter(new PlacementOnceFramed(window, place));
}

void SetOuterSize(QWidget& window, int width, int height) {
    const QSize frame = OuterRect(window).size() - window.size();
    window.resize(width - frame.width(), height - frame.height());
}

void CentreOnParent(QWidget& window) {
    const QWidget* parent = window.parentWidget();
    if (parent == nullptr) {
        CentreOnScreen(window);
        return;
    }
    CentreIn(window, OuterRect(*parent->window()));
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
