// Platforms where the frame is known before the window is shown: on Windows Qt computes it when it
// creates the window, from the window's styles (AdjustWindowRectEx), and the window manager is
// the system itself, which never frames a window other than that. So the answer is final and
// there is nothing to watch for.
#include <QWindow>

#include "WindowFrame.h"

struct WindowFrame::Platform {
    QWindow& window;
};

WindowFrame::WindowFrame(QWindow& window, std::function<void(Changes)>)
    : platform_(std::make_unique<Platform>(Platform{window})) {}

WindowFrame::~WindowFrame() = default;

std::optional<QMargins> WindowFrame::AskBeforeMapping() {
    return platform_->window.frameMargins();
}
