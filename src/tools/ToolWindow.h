// What the windows share: their frames, the Esc key that closes the search and reference
// windows, and their buttons' icons. Where they appear is WindowPlacement's.
#pragma once

#include <QStyle>
#include <Qt>

class QAbstractButton;
class QEvent;
class QWidget;

// A fixed frame offers only the caption and the close box: nothing to
// minimise, maximise or resize, and no context-help button.
Qt::WindowFlags FixedFrameFlags(Qt::WindowType type);

// Closes the window when the event is a press of Esc; returns whether it did.
// Other keys are left for the control that received them.
bool CloseOnEsc(QWidget& window, const QEvent& event);

// Gives the button the style's standard icon when it is first shown. Finding an icon searches
// the desktop's icon themes on disk, which took about a fifth of the console's start for tool
// windows that may never be opened.
void GiveStandardIconWhenShown(QAbstractButton& button, QStyle::StandardPixmap icon);
