// A desktop program whose window system cannot start: instead of Qt's abort with its advice to
// reinstall the application, one line that says what went wrong, and exit code 1. Where no display
// can be reached, the line says so; any other failure (a platform that does not exist, a plugin
// that does not load) is told in Qt's own words.
#pragma once

#include <QString>
#include <functional>

// The line shown when no display can be reached.
QString NoDisplayMessage();

// True when the environment names no display at all for the default platform: on X11 and
// Wayland systems neither DISPLAY nor WAYLAND_DISPLAY is set and no platform is chosen.
bool NoDisplayConfigured();

// Runs `createApplication` (the QApplication's construction); should Qt give up on the platform,
// prints NoDisplayMessage() when its display plugin could not reach a display, else Qt's reason,
// and ends the program with exit code 1. Qt's other messages of that time are passed on once the
// construction has succeeded.
void CreateApplicationOrExit(const std::function<void()>& createApplication);
