/*
 * Builds the frame flags for tool windows, closes a window on Esc, and puts off a button's icon
 * until its first Show event. The icon waits in an event filter that the button owns.
 */
#include "ToolWindow.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QWidget>

Qt::WindowFlags FixedFrameFlags(Qt::WindowType type) {
    return type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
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
    // As a child of the button, the filter is destroyed with it even if no Show ever comes.
    StandardIconOnShow(QAbstractButton& button, QStyle::StandardPixmap icon)
        : QObject(&button), icon_(icon) {
        button.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto& button = static_cast<QAbstractButton&>(*watched);
            button.setIcon(button.style()->standardIcon(icon_, nullptr, &button));
            button.removeEventFilter(this);
            // Deleting at once would destroy the object inside its own eventFilter call.
            deleteLater();
        }
        // Not consumed, so the button still handles its own Show.
        return false;
    }

private:
    const QStyle::StandardPixmap icon_;
};

}  // namespace

void GiveStandardIconWhenShown(QAbstractButton& button, QStyle::StandardPixmap icon) {
    new StandardIconOnShow(button, icon);
}
