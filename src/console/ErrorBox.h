// The application's default exception handler: an exception that leaves an
// event handler is shown in a modal error box, the rest of the handler is
// abandoned and the program goes on. No exception ever crosses the event loop.
#pragma once

#include <QString>
#include <functional>
#include <string>

// The executable's file name up to its first full stop.
QString ApplicationTitle();

// The message, with a full stop appended when its last character sorts after ".".
QString ErrorBoxText(const QString& message);

// Where error boxes go: by default a modal critical message box; tests
// capture them instead.
using ErrorBoxSink = std::function<void(const QString& caption, const QString& text)>;
void SetErrorBoxSink(ErrorBoxSink sink);

void ShowErrorBox(const QString& message);

// Runs one event handler under the default exception handler.
template <class Handler>
void RunHandler(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"));
    }
}
