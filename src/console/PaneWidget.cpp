#include "PaneWidget.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>

#include "PaneModel.h"

// The raw text keeps no-break spaces (byte 0xA0 in the ASCII mode), which the
// plain-text view would turn into blanks.
std::u16string PaneText(const QPlainTextEdit* pane) {
    QString raw = pane->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    return PaneTextFromWidget(raw.toStdU16String());
}

void SetPaneText(QPlainTextEdit* pane, const std::u16string& paneText) {
    pane->setPlainText(QString::fromStdU16String(WidgetTextFromPane(paneText)));
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}
