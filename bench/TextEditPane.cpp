#include "TextEditPane.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace {

// The length of the longest end of `before` that `after` begins with: how much of the old text
// the new one keeps, when received bytes cut the old one at its front and add to its end.
// Knuth-Morris-Pratt: `after` is matched along `before`, and what is matched when `before` ends
// is the overlap. Linear, also for the long runs of equal entries that a repeating byte stream
// gives.
size_t OverlapLength(std::u16string_view before, std::u16string_view after) {
    if (after.empty())
        return 0;
    std::vector<size_t> border(after.size(), 0);
    for (size_t i = 1, k = 0; i < after.size(); ++i) {
        while (k > 0 && after[i] != after[k])
            k = border[k - 1];
        if (after[i] == after[k])
            ++k;
        border[i] = k;
    }
    size_t matched = 0;
    for (const char16_t ch : before) {
        if (matched == after.size())
            matched = border[matched - 1];
        while (matched > 0 && ch != after[matched])
            matched = border[matched - 1];
        if (ch == after[matched])
            ++matched;
    }
    return matched;
}

}  // namespace

void PreparePane(QPlainTextEdit* pane) {
    QFont font = pane->font();
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    pane->setFont(font);
}

// The raw text keeps no-break spaces (byte 0xA0 in the ASCII mode), which the
// plain-text view would turn into blanks.
std::u16string EditText(const QPlainTextEdit* pane) {
    QString raw = pane->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    return raw.toStdU16String();
}

// Received bytes cut the pane's text at its front and add to its end. Setting
// the whole text would lay all of it out again and move the caret to the
// start; removing the cut and appending the rest touches only the changes.
void SetEditText(QPlainTextEdit* pane, std::u16string_view after) {
    const std::u16string before = EditText(pane);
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
