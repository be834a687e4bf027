// The benchmark's text-edit pane, set many times a second: only what changed is edited, and the
// pane ends as if its whole text had been set.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <string>

#include "TextEditPane.h"

namespace {

std::string Printable(const std::u16string& text) {
    return QString::fromStdU16String(text).toStdString();
}

TEST(TextEditPane, SetTextIsTheWholeTextWithNoUndoHistoryAndTheNewestEntryInView) {
    QPlainTextEdit pane;
    PreparePane(&pane);
    pane.resize(200, 100);
    pane.show();
    // Typing gives the pane an undo history, so the later checks that none is left have something
    // to prove.
    pane.insertPlainText(QStringLiteral("typed"));
    ASSERT_TRUE(pane.document()->isUndoAvailable());
    std::u16string longText;
    for (int i = 0; i < 1250; ++i)
        longText += u"255 ";
    // Each text is set over the one before it, so the order picks the edit: "typed001 002 " only
    // adds at the end, "001 002 003 " cuts the 5 characters of "typed" and adds 4, and
    // longText.substr(100) only cuts 100 of the 5000.
    const std::u16string texts[] = {
        u"typed001 ", u"typed001 002 ", u"001 002 003 ",      u"a\nb\nc",
        u"b\nc\n\nd", longText,         longText.substr(100), u"",
    };
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(Printable(text).substr(0, 40));
        SetEditText(&pane, text);
        EXPECT_EQ(EditText(&pane), text);
        EXPECT_FALSE(pane.document()->isUndoAvailable());
        EXPECT_EQ(pane.verticalScrollBar()->value(), pane.verticalScrollBar()->maximum());
        // Holds for the two long texts, of 5000 and 4900 characters. They must overflow the small
        // pane, or the scroll bar check above would pass trivially with value and maximum both 0.
        if (text.size() >= longText.size() - 100) {
            EXPECT_GT(pane.verticalScrollBar()->maximum(), 0);
        }
    }
}

TEST(TextEditPane, PreparedPaneKeepsItsFontAndDrawsItWithoutShaping) {
    QPlainTextEdit pane;
    QFont font(QStringLiteral("Courier New"), 11);
    font.setBold(true);
    pane.setFont(font);
    PreparePane(&pane);
    EXPECT_EQ(pane.font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(pane.font().pointSize(), 11);
    EXPECT_TRUE(pane.font().bold());
    EXPECT_TRUE(pane.font().styleStrategy() & QFont::PreferNoShaping);
}

}  // namespace
