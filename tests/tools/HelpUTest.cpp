/*
 * Drives the help window with keys, clicks, close and show, and checks its reference texts and
 * layout. Tests that depend on focus or key presses first call ShowAndActivate, then read the
 * controls through the window's ui_ pointer. Closing only hides the window, so its texts and its
 * focus must survive until the next show. The last test builds its own window, because it needs a
 * parent to be centred on.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "HelpU.h"
#include "QtPrinters.h"

namespace {

class HelpWindow : public testing::Test {
protected:
    // Returns void because the fatal ASSERT macros require it. It may be called again after a
    // close, to show the same window once more.
    void ShowAndActivate() {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    THelpF window;
};

TEST_F(HelpWindow, EscOnTheButtonClosesTheWindowAtFirstShow) {
    ShowAndActivate();
    // The Close button must have the focus without any help from the test, since Esc is answered
    // differently in the fields.
    ASSERT_EQ(QApplication::focusWidget(), window.ui_->BitBtn1);
    QTest::keyClick(window.ui_->BitBtn1, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

// The icon is looked up at the first show, not when the window is built.
TEST_F(HelpWindow, CloseButtonShowsTheStylesCloseIcon) {
    ShowAndActivate();
    // QIcon has no comparison, so both icons are drawn at 16 pixels and compared as images.
    const QIcon expected = window.style()->standardIcon(QStyle::SP_DialogCloseButton);
    // Two empty icons would give equal images, and the check below would pass without an icon.
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(window.ui_->BitBtn1->icon().pixmap(16).toImage(), expected.pixmap(16).toImage());
}

TEST_F(HelpWindow, EscInAFieldLeavesTheWindowOpen) {
    ShowAndActivate();
    for (QLineEdit* field : {window.ui_->Edit1, window.ui_->Edit2}) {
        SCOPED_TRACE(field->objectName().toStdString());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_TRUE(window.isVisible());
    }
}

TEST_F(HelpWindow, TypingIntoAFieldChangesNothing) {
    ShowAndActivate();
    for (QLineEdit* field : {window.ui_->Edit1, window.ui_->Edit2}) {
        SCOPED_TRACE(field->objectName().toStdString());
        const QString before = field->text();
        field->setFocus();
        QTest::keyClicks(field, "9,9");
        // Backspace is tried as well, because refusing characters alone would still let it delete.
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(field->text(), before);
        EXPECT_TRUE(field->isReadOnly());
    }
}

TEST_F(HelpWindow, ButtonClickOnlyHides) {
    ShowAndActivate();
    QTest::mouseClick(window.ui_->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.ui_->Edit1->text(), "1,73,54,48,52,48,48");
}

TEST_F(HelpWindow, ShowAfterCloseGivesTheFocusBack) {
    ShowAndActivate();
    // Moves the focus off the button, which gets it at the first show, so that the last checks can
    // tell a kept focus from the default one.
    window.ui_->Edit2->setFocus();
    window.close();
    ASSERT_FALSE(window.isVisible());
    ShowAndActivate();
    EXPECT_EQ(QApplication::focusWidget(), window.ui_->Edit2);
    EXPECT_EQ(window.ui_->Edit2->text(), "1,73,50,48,49,48,48");
}

TEST_F(HelpWindow, TabOrderRunsFromTheButtonThroughTheFields) {
    ShowAndActivate();
    // The button has the focus at the start, so the circle ends with it.
    const std::vector<QWidget*> expected = {window.ui_->Edit1, window.ui_->Edit2,
                                            window.ui_->BitBtn1};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(HelpWindow, ReferenceTextsStandInTheirRows) {
    const Ui::HelpF& f = *window.ui_;
    const struct {
        QWidget* control;
        QString text;
        QPoint place;
    } cases[] = {
        {f.Label9, "191 ", {8, 8}},         {f.Label10, "Проверка связи", {80, 8}},
        {f.Label2, "148, 0", {8, 24}},      {f.Label5, "Рег.связи", {80, 24}},
        {f.Label3, "149+n-1, 0", {8, 40}},  {f.Label6, "VARLO(n)", {80, 40}},
        {f.Label4, "156, 0", {8, 56}},      {f.Label7, "FLASH", {80, 56}},
        {f.Label8, "Veder Root", {8, 72}},  {f.Edit2, "1,73,50,48,49,48,48", {8, 88}},
        {f.Label1, "Калибровка", {8, 112}}, {f.Edit1, "1,73,54,48,52,48,48", {8, 128}},
        {f.BitBtn1, "&Закрыть", {8, 160}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.control->objectName().toStdString());
        // Labels, edits and the button share no base class with a text() method, so the text is
        // read as a Qt property. The comparison is exact, down to the space after 191.
        EXPECT_EQ(row.control->property("text").toString(), row.text);
        EXPECT_EQ(row.control->pos(), row.place);
        EXPECT_EQ(row.control->parentWidget(), f.pumpPanel);
    }
    EXPECT_EQ(window.windowTitle(), "Помошь");
    window.resize(300, 400);
    // A hidden widget gets its resize event only when it is shown, so the panel can be compared
    // with the new size only after this.
    window.show();
    EXPECT_EQ(f.pumpPanel->geometry(), window.rect());
}

TEST(HelpWindowPlace, ShowsCentredOnTheConsole) {
    QWidget console;
    console.setGeometry(100, 80, 785, 578);
    console.show();
    // Declared after its parent, so it is destroyed first and takes itself off the parent's child
    // list; in the other order the parent would delete an object on the stack.
    THelpF window(&console);
    window.show();
    EXPECT_EQ(window.frameGeometry().center(), console.frameGeometry().center());
    // Having a parent must not embed it: it stays a window of its own.
    EXPECT_TRUE(window.isWindow());
}

}  // namespace
