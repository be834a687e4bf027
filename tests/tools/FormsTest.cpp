/*
 * Checks the main console form exactly as setupUi leaves it: captions, places, fonts, screen
 * reader names, check states, menus and Tab order. Every test gets a new ConsoleForm with its own
 * window, so a change such as choosing ASCII cannot reach the next test. Only the Tab test shows
 * the window, because keyboard focus needs an active one; the others read properties of the hidden
 * form.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

#include "QtPrinters.h"
#include "ui_VarloConsoleMain.h"

namespace {

class ConsoleForm : public testing::Test {
protected:
    // setupUi runs in the body, when both members exist. It makes the controls children of the
    // window, which owns them; ui only holds pointers to them.
    ConsoleForm() { ui.setupUi(&window); }

    QMainWindow window;
    Ui::VarloForm ui;
};

TEST_F(ConsoleForm, ControlsHaveTheirCaptionsAndFormPlaces) {
    const struct {
        QWidget* control;
        const char* name;
        QString caption;
        // Relative to the parent widget, so the numbers count from the corner of the central
        // widget, below the menu bar.
        QRect place;
    } cases[] = {
        {ui.ETerminal, "ETerminal", "", {8, 8, 609, 25}},
        {ui.BTerminal, "BTerminal", "В Терминал", {624, 8, 73, 25}},
        {ui.BtnClear, "BtnClear", "Очистить", {704, 8, 59, 25}},
        {ui.LDecTerminal, "LDecTerminal", "", {8, 40, 761, 233}},
        {ui.LHexTerminal, "LHexTerminal", "", {8, 304, 761, 201}},
        {ui.RdGrpTypeOutput, "RdGrpTypeOutput", "", {8, 272, 185, 30}},
        {ui.ChkBxLog, "ChkBxLog", "Писать Log", {200, 280, 89, 17}},
        {ui.ChkBxPortOpen, "ChkBxPortOpen", "Порт открыт", {304, 280, 89, 17}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.control->objectName(), row.name);
        EXPECT_EQ(row.control->geometry(), row.place);
        EXPECT_EQ(row.control->parentWidget(), window.centralWidget());
        // The cast gives null for a control that is not a button, and the caption of such a row is
        // not compared.
        if (auto* button = qobject_cast<QAbstractButton*>(row.control)) {
            EXPECT_EQ(button->text(), row.caption);
        }
    }
    EXPECT_EQ(window.windowTitle(), "Varlo Console");
    // The size leaves out the window frame but includes the menu bar and the status bar.
    EXPECT_EQ(window.size(), QSize(785, 578));
    // QMainWindow::statusBar() creates an empty bar when none was set, so a test for null would
    // prove nothing; comparing with the form's own bar does.
    EXPECT_EQ(window.statusBar(), ui.StatusBar);
    EXPECT_FALSE(ui.StatusBar->isSizeGripEnabled());
}

TEST_F(ConsoleForm, CommandLineAndPanes) {
    EXPECT_TRUE(ui.ETerminal->isEditable());
    // With NoInsert the box does not add typed text to its list by itself when Enter is pressed.
    EXPECT_EQ(ui.ETerminal->insertPolicy(), QComboBox::NoInsert);
    for (PaneView* pane : {ui.LDecTerminal, ui.LHexTerminal}) {
        SCOPED_TRACE(pane->objectName().toStdString());
        // A bar that is always there keeps the text area equally wide whether or not the text
        // overflows.
        EXPECT_EQ(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    // A braced list in a range-for needs one element type, hence the casts from the combo box and
    // pane pointers.
    for (QWidget* control :
         {static_cast<QWidget*>(ui.ETerminal), static_cast<QWidget*>(ui.LDecTerminal),
          static_cast<QWidget*>(ui.LHexTerminal)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        // font() returns the font that was asked for, not the one the system found for it, so this
        // holds on a machine without Courier New.
        EXPECT_EQ(control->font().family(), "Courier New");
        EXPECT_EQ(control->font().pointSize(), 11);
        EXPECT_TRUE(control->font().bold());
    }
    EXPECT_EQ(window.font().family(), "MS Sans Serif");
    EXPECT_EQ(window.font().pointSize(), 8);
    EXPECT_EQ(ui.BTerminal->font().family(), "MS Sans Serif");
}

// A screen reader names each pane by what it shows, in the language of the window's texts.
TEST_F(ConsoleForm, PanesTellAScreenReaderWhichIsWhich) {
    const std::pair<PaneView*, QString> panes[] = {
        {ui.LDecTerminal, "Принятые байты, десятичные"},
        {ui.LHexTerminal, "Принятые байты, HEX или ASCII"},
    };
    for (const auto& [pane, name] : panes) {
        SCOPED_TRACE(pane->objectName().toStdString());
        const QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(pane);
        // Leaves the test here, since the next check would go through a null pointer.
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), name);
    }
}

TEST_F(ConsoleForm, OutputFormGroupStartsOnHex) {
    EXPECT_EQ(ui.RdGrpTypeOutputHex->text(), "HEX");
    EXPECT_EQ(ui.RdGrpTypeOutputAscii->text(), "ASCII");
    EXPECT_TRUE(ui.RdGrpTypeOutputHex->isChecked());
    // Only ASCII is set. HEX has to lose its check through the exclusive grouping of the two
    // buttons.
    ui.RdGrpTypeOutputAscii->setChecked(true);
    EXPECT_FALSE(ui.RdGrpTypeOutputHex->isChecked());
    // Side by side, in two columns of the group.
    EXPECT_EQ(ui.RdGrpTypeOutputHex->y(), ui.RdGrpTypeOutputAscii->y());
    // right() is x + width - 1: a button at 10 that is 50 wide ends at 59, so the next one may
    // start at 60 without overlapping.
    EXPECT_LT(ui.RdGrpTypeOutputHex->geometry().right(), ui.RdGrpTypeOutputAscii->x());
    EXPECT_FALSE(ui.ChkBxLog->isChecked());
    EXPECT_FALSE(ui.ChkBxPortOpen->isChecked());
}

TEST_F(ConsoleForm, MenuBarHoldsTwoMenusAndTwoCommands) {
    EXPECT_EQ(window.menuBar(), ui.MainMenu1);
    const QList<QAction*> top = ui.MainMenu1->actions();
    // Fatal, because the lines below index the list up to 3.
    ASSERT_EQ(top.size(), 4);
    // A menu stands in the bar as its menuAction, while a command is a plain action without a
    // menu.
    EXPECT_EQ(top[0], ui.NBTerminal->menuAction());
    EXPECT_EQ(top[1], ui.NOptions->menuAction());
    EXPECT_EQ(top[2], ui.NHelp);
    EXPECT_EQ(top[3], ui.NExit);
    EXPECT_EQ(ui.NBTerminal->title(), "Терминал");
    EXPECT_EQ(ui.NOptions->title(), "&Настройки");
    EXPECT_EQ(ui.NHelp->text(), "&Помощь");
    EXPECT_EQ(ui.NExit->text(), "&Выход");
    EXPECT_EQ(ui.NHelp->menu(), nullptr);
    EXPECT_EQ(ui.NExit->menu(), nullptr);
    // Comparing whole lists fixes the order too, and a separator would count as one more action.
    EXPECT_EQ(ui.NBTerminal->actions(), (QList<QAction*>{ui.N3, ui.N4, ui.NTrace}));
    EXPECT_EQ(ui.NOptions->actions(), (QList<QAction*>{ui.N1, ui.N2}));
    EXPECT_EQ(ui.N3->text(), "Послать");
    EXPECT_EQ(ui.N4->text(), "Очистить");
    EXPECT_EQ(ui.NTrace->text(), "Писать трассу");
    EXPECT_TRUE(ui.NTrace->isCheckable());
    EXPECT_FALSE(ui.NTrace->isChecked());
    EXPECT_EQ(ui.N1->text(), "Настройки порта");
    EXPECT_EQ(ui.N2->text(), "Поиск оборудования");
    // The ampersands in the captions are mnemonics and do not count as shortcuts.
    for (QAction* item : {ui.N1, ui.N2, ui.N3, ui.N4, ui.NTrace, ui.NHelp, ui.NExit}) {
        EXPECT_TRUE(item->shortcut().isEmpty()) << item->objectName().toStdString();
    }
}

TEST_F(ConsoleForm, TabVisitsTheControlsInTheirOrder) {
    window.show();
    window.activateWindow();
    // Until the window is active, focusWidget() may be null and the key presses below would have
    // no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // HEX alone stands for the radio buttons, because an exclusive group is a single Tab stop at
    // its checked button. ETerminal closes the circle, and the panes must pass Tab on instead of
    // taking it as input.
    const std::vector<QWidget*> order = {ui.ETerminal,    ui.BTerminal,     ui.BtnClear,
                                         ui.LDecTerminal, ui.LHexTerminal,  ui.RdGrpTypeOutputHex,
                                         ui.ChkBxLog,     ui.ChkBxPortOpen, ui.ETerminal};
    ui.ETerminal->setFocus();
    for (size_t i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << order[i]->objectName().toStdString();
    }
}

}  // namespace
