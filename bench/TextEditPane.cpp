#include "TextEditPane.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "PaneModel.h"

namespace {

// The raw text keeps no-break spaces (byte 0xA0 in the ASCII mode), which the
// plain-text view would turn into blanks.
std::u16string WidgetText(const QPlainTextEdit* pane) {
    QString raw = pane->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    return raw.toStdU16String();
}

}  // namespace

void PreparePane(QPlainTextEdit* pane) {
    QFont font = pane->font();
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    pane->setFont(font);
}

std::u16string PaneText(const QPlainTextEdit* pane) {
    return PaneTextFromWidget(WidgetText(pane));
}

// Received bytes cut the pane's text at its front and add to its end. Setting
// the whole text would lay all of it out again and move the caret to the
// start; removing the cut and appending the rest touches only the changes.
void SetPaneText(QPlainTextEdit* pane, const std::u16string& paneText) {
    const std::u16string before = WidgetText(pane);
    const std::u16string after = WidgetTextFromPane(paneText);
    const size_t kept = OverlapLength(before, after);
    QTextDocument* document = pane->document();
    // Switching undo off drops the history, as a replaced text has none; left
    // on, every batch would add to it.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setPosition(static_cast<int>(before.size() - kept), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(
        QString::fromUtf16(after.data() + kept, static_cast<qsizetype>(after.size() - kept)));
    cursor.endEditBlock();
    document->setUndoRedoEnabled(true);
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}
