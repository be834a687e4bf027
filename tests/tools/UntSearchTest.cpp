/*
 * Drives the search report window through its real widgets and checks how text builds up in the
 * memo, what hides the window, and its fixed layout. Each test gets a fresh window from the
 * fixture, acts on it by direct calls or simulated input, then compares the memo's plain text or
 * the widget state. Whether the report currently ends in a line break decides how the next added
 * line is laid out, so the order of calls matters.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "QtPrinters.h"
#include "UntSearch.h"

namespace {

class SearchWindow : public testing::Test {
protected:
    QString Report() const { return window.ui_->Memo->toPlainText(); }

    TFrmSearch window;
};

QString SpeedLine(int speed) {
    return QStringLiteral("     ") + QString::number(speed);
}

TEST_F(SearchWindow, LinesAndPiecesFollowTheReportRules) {
    using Step = std::function<void(TFrmSearch&)>;
    // A line added to an empty report, or after a line break, gets a break behind it; after an
    // unfinished piece the break goes in front and none follows. So after "Найдено: 1,2" the 4800
    // line stays open and " Не найдено" lands on the same row, whereas after a finished 4800 line
    // it starts the next row.
    const struct {
        const char* name;
        std::vector<Step> steps;
        QString report;
    } cases[] = {
        {"a line on an empty report", {[](TFrmSearch& w) { w.AddLine("COM1"); }}, "COM1\n"},
        {"an empty line on an empty report", {[](TFrmSearch& w) { w.AddLine(""); }}, "\n"},
        {"a piece on an empty report", {[](TFrmSearch& w) { w.AppendText("x"); }}, "x"},
        {"a port and its first speed",
         {[](TFrmSearch& w) { w.AddLine("COM1"); },
          [](TFrmSearch& w) { w.AddLine(SpeedLine(115200)); }},
         "COM1\n     115200\n"},
        {"not found after the sweep stands alone",
         {[](TFrmSearch& w) { w.AddLine(SpeedLine(4800)); },
          [](TFrmSearch& w) { w.AppendText(" Не найдено"); }, [](TFrmSearch& w) { w.AddLine(""); }},
         "     4800\n Не найдено\n"},
        {"the speed line after dispenser numbers",
         {[](TFrmSearch& w) { w.AddLine(" Нашли. Поиск ТРК: "); },
          [](TFrmSearch& w) { w.AppendText("Найдено: "); },
          [](TFrmSearch& w) { w.AppendText("1"); }, [](TFrmSearch& w) { w.AppendText(","); },
          [](TFrmSearch& w) { w.AppendText("2"); },
          [](TFrmSearch& w) { w.AddLine(SpeedLine(4800)); },
          [](TFrmSearch& w) { w.AppendText(" Не найдено"); }, [](TFrmSearch& w) { w.AddLine(""); },
          [](TFrmSearch& w) { w.AddLine("Поиск завершен"); }},
         " Нашли. Поиск ТРК: \nНайдено: 1,2\n     4800 Не найдено\nПоиск завершен\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The rows share one window, and text left from the row before would change where the
        // first break goes.
        window.ui_->Memo->clear();
        for (const Step& step : row.steps)
            step(window);
        EXPECT_EQ(Report(), row.report);
    }
}

TEST_F(SearchWindow, ReportGrowsAtItsEndWhereverTheCaretIs) {
    window.AddLine("COM1");
    window.AddLine("COM3");
    QTextCursor caret = window.ui_->Memo->textCursor();
    caret.setPosition(2);
    // textCursor() returns a copy, so the move to between O and M of COM1 takes effect only here.
    window.ui_->Memo->setTextCursor(caret);
    window.AppendText("x");
    window.AddLine("y");
    EXPECT_EQ(Report(), "COM1\nCOM3\nx\ny");
}

TEST_F(SearchWindow, EscOnTheMemoOrTheButtonHidesTheWindow) {
    for (QWidget* control :
         {static_cast<QWidget*>(window.ui_->Memo), static_cast<QWidget*>(window.ui_->BitBtn1)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        // The Esc sent to the previous control hid the window, so each pass has to show it again.
        window.show();
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
    }
}

TEST_F(SearchWindow, OtherKeysTypeIntoTheMemo) {
    window.show();
    QTest::keyClicks(window.ui_->Memo, "ab");
    QTest::keyClick(window.ui_->Memo, Qt::Key_Return);
    EXPECT_EQ(Report(), "ab\n");
    EXPECT_TRUE(window.isVisible());
    // The report goes on after the user's typing, and a hidden window keeps
    // receiving it.
    window.hide();
    // The typed Return left the report ending in a break, so COM1 fills the empty last row and
    // gets its own break.
    window.AddLine("COM1");
    EXPECT_EQ(Report(), "ab\nCOM1\n");
}

TEST_F(SearchWindow, ButtonClickHides) {
    window.show();
    QTest::mouseClick(window.ui_->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(SearchWindow, FormIsAFixedWindowWithItsCaption) {
    EXPECT_EQ(window.windowTitle(), "Поиск оборудования");
    EXPECT_TRUE(window.isWindow());
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    EXPECT_EQ(window.minimumSize(), QSize(322, 527));
    EXPECT_EQ(window.maximumSize(), QSize(322, 527));
    EXPECT_EQ(window.ui_->BitBtn1->text(), "&Закрыть");
    EXPECT_EQ(window.ui_->Memo->geometry(), QRect(8, 8, 305, 473));
    EXPECT_EQ(window.ui_->BitBtn1->geometry(), QRect(224, 496, 89, 25));
}

}  // namespace
