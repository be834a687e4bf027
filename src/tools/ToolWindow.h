// What the windows share: their frames, where they appear when shown, the
// Esc key that closes the search and reference windows, and their buttons' icons.
#pragma once

#include <QRect>
#include <QStyle>
#include <Qt>
#include <functional>

class QAbstractButton;
class QEvent;
class QWidget;

// A fixed frame offers only the caption and the close box: nothing to
// minimise, maximise or resize, and no context-help button.
Qt::WindowFlags FixedFrameFlags(Qt::WindowType type);

// Places a window by its outer frame: `place` runs now and, when the frame is not known yet,
// once more as soon as it is. Until a window manager has framed a window, Qt knows no frame and
// takes the outer geometry for the inner one; the second run puts the outer frame where `place`
// means it to be. Call it when the window is shown.
void PlaceByFrame(QWidget& window, const std::function<void()>& place);

// The window's outer place and size, frame included. While a window manager is still framing
// the window, Qt can report a frame that does not even hold the window (and a size computed from
// it would double the window); the inner geometry stands for the outer one until the frame is
// real.
QRect OuterRect(const QWidget& window);

// Resizes the window so that its outer frame has the given size.
void SetOuterSize(QWidget& window, int width, int height);

// Centres the window over its parent's window (over the screen when it has no
// parent), kept inside the screen's free area.
void CentreOnParent(QWidget& window);

// Centres the window on the screen it belongs to.
void CentreOnScreen(QWidget& window);

// Closes the window when the event is a press of Esc; returns whether it did.
// Other keys are left for the control that received them.
bool CloseOnEsc(QWidget& window, const QEvent& event);

// Gives the button the style's standard icon when it is first shown. Finding an icon searches
// the desktop's icon themes on disk, which took about a fifth of the console's start for tool
// windows that may never be opened.
void GiveStandardIconWhenShown(QAbstractButton& button, QStyle::StandardPixmap icon);
