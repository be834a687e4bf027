/*
 * Turns a message into a titled, punctuated error box, handed to the installed sink or else shown
 * modally.
 */
#include "ErrorBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {

ErrorBoxSink& Sink() {
    static ErrorBoxSink sink;
    return sink;
}

}  // namespace

QString ApplicationTitle() {
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Cuts at the first dot, so "tool.v2.exe" gives "tool".
    return name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
}

QString ErrorBoxText(const QString& message) {
    // The empty check guards back(); by character code "Failed!" stays as it is, while "Retry?"
    // becomes "Retry?.".
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void SetErrorBoxSink(ErrorBoxSink sink) {
    Sink() = std::move(sink);
}

void ShowErrorBox(const QString& message) {
    const QString text = ErrorBoxText(message);
    // An empty sink, the initial state, selects the message box.
    if (Sink()) {
        Sink()(ApplicationTitle(), text);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), ApplicationTitle(), text);
}
