// Where the windows appear: each top-level window is placed by its outer rectangle, frame
// included, from the window manager's own answer about the frame.
#pragma once

#include <QMargins>
#include <QRect>
#include <functional>

class QWidget;

// The outer rectangle, frame included, where a window is to be, given the frame it gets.
using OuterPlace = std::function<QRect(const QMargins& frame)>;

// Places the window by its outer rectangle. Call it while the window is being shown, before it
// is mapped (from its non-spontaneous show event): the frame is asked of the window manager
// first, so the window is mapped once, at its place. Where no answer came in time, or the window
// manager frames the window other than it said, the window is placed again when the frame is
// known: once, and never after the user (or the window manager) has moved or resized it.
void PlaceByOuterRect(QWidget& window, OuterPlace place);

// The frame around the window as the window system last told it.
QMargins FrameOf(const QWidget& window);

// The window's outer place and size, frame included.
QRect OuterRect(const QWidget& window);

// Resizes the window so that its outer frame has the given size.
void SetOuterSize(QWidget& window, int width, int height);

// The outer rectangle of the given size centred over the window's parent window (over the
// screen when it has no parent), kept inside the screen's free area.
QRect CentredOnParent(const QWidget& window, QSize outer);

// The outer rectangle of the given size centred on the window's screen.
QRect CentredOnScreen(const QWidget& window, QSize outer);
