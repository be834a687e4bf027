// What the three tool windows share: their frames, where they appear when
// shown, and the Esc key that closes the search and reference windows.
#pragma once

#include <Qt>

class QEvent;
class QWidget;

// A fixed frame offers only the caption and the close box: nothing to
// minimise, maximise or resize, and no context-help button.
Qt::WindowFlags FixedFrameFlags(Qt::WindowType type);

// Centres the window over its parent's window (over the screen when it has no
// parent), kept inside the screen's free area.
void CentreOnParent(QWidget& window);

// Centres the window on the screen it belongs to.
void CentreOnScreen(QWidget& window);

// Closes the window when the event is a press of Esc; returns whether it did.
// Other keys are left for the control that received them.
bool CloseOnEsc(QWidget& window, const QEvent& event);
