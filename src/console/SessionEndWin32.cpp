#include "SessionEnd.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace {

// Windows ends the program once every window has answered WM_ENDSESSION, so the console closes
// while that message is handled.
class SessionEndFilter : public QAbstractNativeEventFilter {
public:
    explicit SessionEndFilter(QWidget& console) : console_(&console) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        const auto* msg = static_cast<const MSG*>(message);
        if (eventType == "windows_generic_MSG" && msg->message == WM_ENDSESSION && msg->wParam &&
            console_ && msg->hwnd == reinterpret_cast<HWND>(console_->winId())) {
            console_->close();
        }
        return false;
    }

private:
    QPointer<QWidget> console_;
};

}  // namespace

void CloseOnSessionEnd(QWidget& console) {
    // Lives as long as the application it is installed in.
    static SessionEndFilter filter(console);
    QCoreApplication::instance()->installNativeEventFilter(&filter);
}
