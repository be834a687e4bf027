// What the window system says about the frame around one top-level window. One implementation per
// platform: WindowFrameX11.cpp asks an X11 window manager, WindowFrameQt.cpp serves platforms
// where Qt knows the frame as soon as the window exists (Windows computes it from the window's
// styles).
#pragma once

#include <QFlags>
#include <QMargins>
#include <functional>
#include <memory>
#include <optional>

class QWindow;

class WindowFrame {
public:
    enum class Change {
        Frame = 1,     // the window manager tells of the frame it gives the window
        Geometry = 2,  // the window's place or size changed
        Mapped = 4,    // the window is on the screen
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // `changed` runs on the GUI thread, after Qt itself has taken the news in, for as long as
    // this object lives.
    WindowFrame(QWindow& window, std::function<void(Changes)> changed);
    ~WindowFrame();
    WindowFrame(const WindowFrame&) = delete;
    WindowFrame& operator=(const WindowFrame&) = delete;

    // Asks, before the window is mapped, which frame it will be given; nothing when no answer
    // came in time.
    std::optional<QMargins> AskBeforeMapping();

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(WindowFrame::Changes)
