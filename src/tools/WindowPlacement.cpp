#include "WindowPlacement.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <optional>

#include "WindowFrame.h"

namespace {

// One window's placement, kept as a child object of the window: the frame the window system told
// of last, and, from a show until the window manager has put the window on the screen, the place
// asked for, in case the frame turns out other than assumed.
class Placement : public QObject {
public:
    explicit Placement(QWidget& window) : QObject(&window), window_(window) {}

    static Placement* Find(const QWidget& window) {
        for (QObject* child : window.children()) {
            if (auto* placement = dynamic_cast<Placement*>(child))
                return placement;
        }
        return nullptr;
    }

    static Placement& Of(QWidget& window) {
        Placement* found = Find(window);
        return found != nullptr ? *found : *new Placement(window);
    }

    void Place(OuterPlace place) {
        WatchFrame();
        if (const std::optional<QMargins> answer = frame_->AskBeforeMapping())
            known_ = *answer;
        place_ = std::move(place);
        mapped_ = false;
        Apply(Frame());
        awaitingMap_ = true;
    }

    QMargins Frame() const {
        if (known_)
            return *known_;
        const QWindow* handle = window_.windowHandle();
        return handle != nullptr ? handle->frameMargins() : QMargins();
    }

private:
    QWindow& Handle() const {
        window_.winId();  // makes the native window, unmapped, when the window has none yet
        return *window_.windowHandle();
    }

    void WatchFrame() {
        QWindow& handle = Handle();
        // A window whose native window was made anew since is watched anew.
        if (frame_ && watched_ == handle.winId())
            return;
        watched_ = handle.winId();
        frame_ = std::make_unique<WindowFrame>(
            handle, [this](WindowFrame::Changes changes) { Changed(changes); });
    }

    void Apply(const QMargins& frame) {
        const QRect inner = place_(frame).marginsRemoved(frame);
        assumed_ = frame;
        placedAt_ = inner;
        window_.setGeometry(inner);
        // Also where the widget had this geometry already: a window whose position was never
        // set is put wherever the window manager likes.
        Handle().setGeometry(inner);
    }

    void Changed(WindowFrame::Changes changes) {
        mapped_ = mapped_ || changes.testFlag(WindowFrame::Change::Mapped);
        // Before the window is mapped, only the window manager's word on the frame counts: Qt
        // reads no frame from a window that has none yet.
        if (changes.testFlag(WindowFrame::Change::Frame) || mapped_)
            known_ = Handle().frameMargins();
        if (!awaitingMap_ || !mapped_)
            return;
        // Mapped: the window manager has framed the window, and told how before it mapped it.
        awaitingMap_ = false;
        // A window moved or resized since (by the user, or by the window manager) stays so.
        if (Handle().geometry() != placedAt_)
            return;
        if (Frame() != assumed_)
            Apply(Frame());
    }

    QWidget& window_;
    std::unique_ptr<WindowFrame> frame_;
    WId watched_ = 0;
    std::optional<QMargins> known_;
    OuterPlace place_;
    QMargins assumed_;
    QRect placedAt_;
    bool mapped_ = false;
    bool awaitingMap_ = false;
};

QRect KeptOnScreen(QRect outer, const QRect& screen) {
    // A window larger than the screen shows its top left corner, where the caption and the close
    // box are.
    outer.moveRight(std::min(outer.right(), screen.right()));
    outer.moveBottom(std::min(outer.bottom(), screen.bottom()));
    outer.moveLeft(std::max(outer.left(), screen.left()));
    outer.moveTop(std::max(outer.top(), screen.top()));
    return outer;
}

QRect CentredIn(const QWidget& window, QSize outer, const QRect& area) {
    QRect rect(QPoint(), outer);
    rect.moveCenter(area.center());
    return KeptOnScreen(rect, window.screen()->availableGeometry());
}

}  // namespace

void PlaceByOuterRect(QWidget& window, OuterPlace place) {
    Placement::Of(window).Place(std::move(place));
}

QMargins FrameOf(const QWidget& window) {
    if (const Placement* placement = Placement::Find(window))
        return placement->Frame();
    const QWindow* handle = window.windowHandle();
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

QRect OuterRect(const QWidget& window) {
    return window.geometry().marginsAdded(FrameOf(window));
}

void SetOuterSize(QWidget& window, int width, int height) {
    const QMargins frame = FrameOf(window);
    window.resize(width - frame.left() - frame.right(), height - frame.top() - frame.bottom());
}

QRect CentredOnParent(const QWidget& window, QSize outer) {
    const QWidget* parent = window.parentWidget();
    if (parent == nullptr)
        return CentredOnScreen(window, outer);
    return CentredIn(window, outer, OuterRect(*parent->window()));
}

QRect CentredOnScreen(const QWidget& window, QSize outer) {
    return CentredIn(window, outer, window.screen()->availableGeometry());
}
