#include "ToolWindow.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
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

// Runs a placement again once the window manager has framed the window, then goes. Qt learns
// the frame when it asks the X server, which it does when the frame is asked for: so besides the
// window's exposure, moves and resizes, the frame is looked at every few milliseconds for a while
// after the show. A frameless window never needs the second run.
class PlacementOnceFramed : public QObject {
public:
    PlacementOnceFramed(QWidget& window, std::function<void()> place)
        : QObject(window.windowHandle()), window_(&window), place_(std::move(place)) {
        connect(&poll_, &QTimer::timeout, this, [this] { PlaceIfFramed(); });
        poll_.start(kPollMs);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize)
            PlaceIfFramed();
        return false;
    }

private:
    static constexpr int kPollMs = 25;
    static constexpr int kPolls = 200;  // five seconds: a busy machine frames a window late

    void PlaceIfFramed() {
        if (done_)
            return;
        const bool framed = window_ && FrameKnown(*window_);
        if (!framed && ++polls_ < kPolls)
            return;
        done_ = true;
        poll_.stop();
        if (QObject* handle = parent())
            handle->removeEventFilter(this);
        deleteLater();
        if (framed)
            place_();
    }

    QPointer<QWidget> window_;
    std::function<void()> place_;
    QTimer poll_;
    int polls_ = 0;
    bool done_ = false;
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

namespace {

// Sets the icon at the button's first Show event, then goes.
class StandardIconOnShow : public QObject {
public:
    StandardIconOnShow(QAbstractButton& button, QStyle::StandardPixmap icon)
        : QObject(&button), icon_(icon) {
        button.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto& button = static_cast<QAbstractButton&>(*watched);
            button.setIcon(button.style()->standardIcon(icon_, nullptr, &button));
            button.removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    const QStyle::StandardPixmap icon_;
};

}  // namespace

void GiveStandardIconWhenShown(QAbstractButton& button, QStyle::StandardPixmap icon) {
    new StandardIconOnShow(button, icon);
}
