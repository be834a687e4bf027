// The end of the desktop session closes the console as its close box does, so the close
// sequence stores the window's place and the command history: on Linux the signals of a logout
// or shutdown (SIGTERM), of a closed terminal (SIGHUP) and of Ctrl+C in the terminal it was
// started from (SIGINT), on Windows the end of the session.
#pragma once

class QWidget;

// Watches for the end of the session from now on, for the rest of the program's run.
void CloseOnSessionEnd(QWidget& console);
