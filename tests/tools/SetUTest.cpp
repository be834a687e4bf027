/*
 * Tests the settings dialog over a fake list of ports, so no serial port is needed. A test changes
 * the fields of FakePorts, starts a fill through the constructor, FillPortList or show, and reads
 * the controls through SetFPeer. FillPortList throws a fill error to its caller, while the
 * constructor and show hand it to the failure handler, whose messages ToldFailures collects. The
 * remaining tests cover the size edits, the speed box, the buttons and the keyboard.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <ostream>
#include <stdexcept>

#include "QtPrinters.h"
#include "SetFPeer.h"
#include "SetU.h"

namespace {

using Names = std::vector<std::string>;

// Plays the installed-port source: the next fill reports `ports`, and stops
// after them with an error when `failure` is set, as a registry value that is
// not text stops it.
struct FakePorts {
    // In the order the source reports them; sorting is left to the dialog.
    Names ports;
    bool failure = false;

    // The function keeps a pointer to this object and reads the fields at each call, so a change
    // to them takes effect at the next fill. The object must therefore stay in place for as long
    // as a dialog may fill its list.
    TSetF::PortSource Source() {
        return [this] {
            InstalledPortList list{ports, std::nullopt};
            // The ports stay in the result beside the error, so a fill gets both the names read so
            // far and the reason it stopped.
            if (failure)
                list.error = "Invalid data type for 'COM9'";
            return list;
        };
    }
};

// What a fill failure handler was told.
struct ToldFailures {
    std::vector<std::string> messages;

    // The handler keeps a pointer to this object, which must outlive the dialog's use of it.
    TSetF::FailureHandler Handler() {
        return [this](std::exception_ptr failure) {
            try {
                // An exception_ptr gives no access to what it holds, so the error is thrown again
                // and caught by its base class. Anything not derived from std::exception would
                // leave the handler.
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                messages.push_back(e.what());
            }
        };
    }
};

// Keeps list order, duplicates and empty names, so comparing the result checks all three.
Names Entries(const QComboBox& box) {
    Names names;
    for (int i = 0; i < box.count(); ++i)
        names.push_back(box.itemText(i).toStdString());
    return names;
}

// An entry as the engineer meets it: its text, the tooltip over it in the open list, and the
// text and description a screen reader reads for that list's item.
struct SeenEntry {
    QString text, toolTip, accessibleName, accessibleDescription;
    // Lets whole vectors of entries be compared in one EXPECT_EQ.
    bool operator==(const SeenEntry&) const = default;
};

// GoogleTest finds this by the namespace of its argument, so it has to stay in the same namespace
// as SeenEntry. Without it a failed comparison would not print readable texts.
void PrintTo(const SeenEntry& entry, std::ostream* out) {
    *out << '{' << entry.text.toStdString() << " | " << entry.toolTip.toStdString() << " | "
         << entry.accessibleName.toStdString() << " | " << entry.accessibleDescription.toStdString()
         << '}';
}

// A screen reader is told when the list is refilled and asks for its items afresh. Without an
// accessibility bus Qt tells no one and keeps the items it made before, so the list's
// interface is dropped after each reading.
std::vector<SeenEntry> Seen(const QComboBox& box) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(box.view());
    // An empty result fails the comparison in the test instead of crashing on a null pointer.
    if (list == nullptr)
        return {};
    std::vector<SeenEntry> entries;
    for (int i = 0; i < box.count(); ++i) {
        // May be null; the entry then carries a marker as its name, so the failure message shows
        // which item is absent.
        QAccessibleInterface* item = list->child(i);
        entries.push_back({box.itemText(i), box.itemData(i, Qt::ToolTipRole).toString(),
                           item ? item->text(QAccessible::Name) : "no accessible item",
                           item ? item->text(QAccessible::Description) : ""});
    }
    // Has to follow the loop, because the items are reached through this interface; the pointer
    // must not be used afterwards.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(list));
    return entries;
}

// Starts each test with an empty port list and no failure handler. The fake is declared before the
// dialog because the dialog's constructor already fills from it, and it is destroyed after the
// dialog.
class SettingsDialog : public testing::Test {
protected:
    SettingsDialog() : dialog(fake.Source()) {}

    FakePorts fake;
    TSetF dialog;
};

TEST(PortList, FillSortsByTextAndKeepsEveryEntry) {
    const struct {
        const char* name;
        Names reported;
        // Names are ordered as text, not by number: COM10 comes before COM2 because 1 sorts before
        // 2, and an empty name comes before both.
        Names listed;
    } cases[] = {
        {"text order", {"COM2", "COM10", "COM1"}, {"COM1", "COM10", "COM2"}},
        {"duplicates", {"COM3", "COM1", "COM3"}, {"COM1", "COM3", "COM3"}},
        {"empty entry", {"COM2", "", "COM1"}, {"", "COM1", "COM2"}},
        {"none", {}, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new dialog for each row, so that the first comparison is about the fill made by the
        // constructor.
        FakePorts fake{row.reported};
        TSetF dialog(fake.Source());
        EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->ComGroup), row.listed);
        // The second fill finds sorting already on and must give the same list.
        dialog.FillPortList();
        EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->ComGroup), row.listed);
    }
}

TEST_F(SettingsDialog, RefillKeepsTheSelectedPortByNameElseByPosition) {
    const struct {
        const char* name;
        Names before, after;
        // Indexes into the sorted lists. In COM1, COM3 the index 1 is COM3; once COM2 appears,
        // COM3 is found by name at 2. If COM2 at index 1 vanishes from three ports, the index
        // stays 1 and now means COM3. Index 3 does not fit a list of two, which gives -1.
        int selected, expected;
    } cases[] = {
        {"same ports", {"COM1", "COM2", "COM3"}, {"COM1", "COM2", "COM3"}, 1, 1},
        {"position beyond the new list", {"COM1", "COM2", "COM3", "COM4"}, {"COM1", "COM2"}, 3, -1},
        {"nothing selected", {"COM1", "COM2"}, {"COM1", "COM2"}, -1, -1},
        {"a port appeared in front", {"COM1", "COM3"}, {"COM1", "COM2", "COM3"}, 1, 2},
        {"a port in front vanished", {"COM1", "COM2", "COM3"}, {"COM1", "COM3"}, 2, 1},
        {"the selected port vanished", {"COM1", "COM2", "COM3"}, {"COM1", "COM3"}, 1, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        fake.ports = row.before;
        dialog.FillPortList();
        // Set for every row, since the fill just before may carry over the selection of the
        // previous row.
        SetFPeer(dialog).Form()->ComGroup->setCurrentIndex(row.selected);
        fake.ports = row.after;
        dialog.FillPortList();
        EXPECT_EQ(SetFPeer(dialog).Form()->ComGroup->currentIndex(), row.expected);
    }
}

// The size edits limit typing to four characters but show a longer stored value whole.
TEST_F(SettingsDialog, SizeEditsLimitTypingOnly) {
    // With a maximum length of 4, setText alone would cut 20000 to 2000, so the dialog must make
    // room for the longer value.
    dialog.SetSizeTexts("20000", "-1000");
    EXPECT_EQ(SetFPeer(dialog).Form()->EdtBufSize->text(), "20000");
    EXPECT_EQ(SetFPeer(dialog).Form()->EdtGroupSize->text(), "-1000");

    QLineEdit& edit = *SetFPeer(dialog).Form()->EdtBufSize;
    QTest::keyClick(&edit, Qt::Key_End);
    QTest::keyClick(&edit, Qt::Key_1);
    EXPECT_EQ(edit.text(), "20000") << "no typing beyond the stored length";
    // Two deletions at the end turn 20000 into 200. At the front, 9 makes 9200, which is four
    // characters, and 8 is refused.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClicks(&edit, "98");
    EXPECT_EQ(edit.text(), "9200") << "four typed characters at most, wherever the cursor is";
}

TEST(PortList, SpeedBoxCompletesNothing) {
    FakePorts fake{{"COM1"}};
    TSetF dialog(fake.Source());
    // With a completer, typing 1 could be filled up to a listed speed such as 1200, and the speed
    // meant could not be typed freely.
    EXPECT_EQ(SetFPeer(dialog).Form()->BaudGroup->completer(), nullptr);
    SetFPeer(dialog).Form()->BaudGroup->setEditText("");
    QTest::keyClicks(SetFPeer(dialog).Form()->BaudGroup, "1");
    EXPECT_EQ(SetFPeer(dialog).Form()->BaudGroup->currentText(), "1");
}

TEST_F(SettingsDialog, EachEntryCarriesTheDescriptionOfItsPort) {
    const std::map<QString, QString> devices = {
        {"COM1", "Устройство: /dev/ttyS1"},
        {"COM3", "Устройство: /dev/ttyUSB0\nАдаптер USB: FT232R USB UART"},
    };
    fake.ports = {"COM3", "COM2", "COM1"};
    dialog.FillPortList();
    // Set after the fill on purpose: the entries already in the list have to receive their
    // descriptions at once, not only at the next fill.
    dialog.SetPortDescription([&](const QString& name) {
        const auto device = devices.find(name);
        // A port without a known device gives an empty text, and its entry then has neither
        // tooltip nor description.
        return device == devices.end() ? QString() : device->second;
    });
    const std::vector<SeenEntry> described = {
        {"COM1", devices.at("COM1"), "COM1", devices.at("COM1")},
        {"COM2", "", "COM2", ""},
        {"COM3", devices.at("COM3"), "COM3", devices.at("COM3")},
    };
    EXPECT_EQ(Seen(*SetFPeer(dialog).Form()->ComGroup), described)
        << "the entries there when it is set";

    // Entries that come and go at a refill carry their own descriptions.
    fake.ports = {"COM3", "COM1"};
    dialog.FillPortList();
    EXPECT_EQ(Seen(*SetFPeer(dialog).Form()->ComGroup),
              (std::vector<SeenEntry>{described[0], described[2]}));
    dialog.hide();
    fake.ports = {"COM2", "COM1", "COM3"};
    // Showing the dialog refills the list as well, so COM2 returns and each entry must again carry
    // the text of its own port.
    dialog.show();
    EXPECT_EQ(Seen(*SetFPeer(dialog).Form()->ComGroup), described);
}

TEST(PortList, FirstFillReplacesTheFormEntriesAndSelectsTheFirst) {
    FakePorts fake{{"COM7", "COM5"}};
    TSetF dialog(fake.Source());
    EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->ComGroup), (Names{"COM5", "COM7"}));
    // The first entry after sorting, COM5, although the source reported COM7 first.
    EXPECT_EQ(SetFPeer(dialog).Form()->ComGroup->currentIndex(), 0);
}

TEST_F(SettingsDialog, FailingSourceKeepsThePortsBeforeTheErrorSelectsNothingAndPassesIt) {
    fake.ports = {"COM1", "COM2"};
    dialog.FillPortList();
    // Selects COM2, which the failing fill below no longer reports.
    SetFPeer(dialog).Form()->ComGroup->setCurrentIndex(1);
    fake.ports = {"COM3", "COM1"};
    fake.failure = true;
    try {
        dialog.FillPortList();
        // Reached only when nothing was thrown. It does not end the test, so the list is still
        // checked.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // Compares the characters; EXPECT_EQ on two C strings would compare pointers.
        EXPECT_STREQ(e.what(), "Invalid data type for 'COM9'");
    }
    EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->ComGroup),
              (Names{"COM1", "COM3"}));  // sorting stays on
    // Index 1 exists in the new list, and a fill without an error would have kept it by position;
    // after an error nothing is selected.
    EXPECT_EQ(SetFPeer(dialog).Form()->ComGroup->currentIndex(), -1);
}

// The error of the first fill reaches the handler, the dialog is made with the ports read before
// it, unsorted, and the next fill that succeeds sorts them.
TEST(PortList, CreationReportsAFailedFirstFillAndGoesOn) {
    FakePorts fake{{"COM2", "COM1"}, true};
    // Declared before the dialog, because the constructor itself calls the handler, which writes
    // here.
    ToldFailures told;
    TSetF dialog(fake.Source(), told.Handler());
    EXPECT_EQ(told.messages, std::vector<std::string>{"Invalid data type for 'COM9'"});
    EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->ComGroup), (Names{"COM2", "COM1"}));
    EXPECT_EQ(SetFPeer(dialog).Form()->ComGroup->currentIndex(), -1);
    fake.failure = false;
    dialog.FillPortList();
    EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->ComGroup), (Names{"COM1", "COM2"}));
}

TEST_F(SettingsDialog, EveryShowRefillsTheList) {
    fake.ports = {"COM4", "COM3"};
    dialog.show();
    EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->ComGroup), (Names{"COM3", "COM4"}));
    // Showing a window that is already visible sends no show event, so it is hidden before the
    // next show.
    dialog.hide();
    fake.ports = {"COM9"};
    dialog.show();
    EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->ComGroup), (Names{"COM9"}));
}

TEST(PortList, FailedRefillAtShowGoesToTheHandler) {
    FakePorts fake{{"COM4"}};
    ToldFailures told;
    TSetF dialog(fake.Source(), told.Handler());
    // Set only after the constructor's fill has succeeded, so the one message expected below can
    // come only from show.
    fake.failure = true;
    dialog.show();
    EXPECT_EQ(told.messages, std::vector<std::string>{"Invalid data type for 'COM9'"});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->ComGroup), Names{"COM4"});
}

// Adds an active window to the settings fixture, for tests whose edits need real keyboard focus.
class SizeEdits : public SettingsDialog {
protected:
    void SetUp() override {
        dialog.show();
        dialog.activateWindow();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no keys are sent to an
        // inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
};

TEST_F(SizeEdits, OnlyDigitsAndBackspaceAreTyped) {
    const struct {
        const char* typed;
        const char* text;
    } cases[] = {
        {"12", "12"}, {"1a2b", "12"}, {"-3 4.5", "345"}, {"12345", "1234"}, {"xyz", ""},
    };
    for (QLineEdit* edit :
         {SetFPeer(dialog).Form()->EdtBufSize, SetFPeer(dialog).Form()->EdtGroupSize}) {
        // Refused characters are dropped one by one and the rest go in: "-3 4.5" loses the minus,
        // the space and the point and leaves 345. The fifth digit of 12345 is stopped by the
        // length limit.
        for (const auto& row : cases) {
            SCOPED_TRACE(edit->objectName().toStdString() + " typed " + row.typed);
            edit->clear();
            edit->setFocus();
            QTest::keyClicks(edit, row.typed);
            EXPECT_EQ(edit->text(), row.text);
        }
        edit->setText("987");
        edit->setCursorPosition(3);
        // The digit filter must let this key through: with the cursor behind the 7, 987 becomes
        // 98.
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), "98");
    }
}

TEST_F(SizeEdits, EnterIsOkAndEscIsCancelFromAnEdit) {
    const struct {
        Qt::Key key;
        QDialog::DialogCode result;
    } cases[] = {
        {Qt::Key_Return, QDialog::Accepted},
        {Qt::Key_Enter, QDialog::Accepted},
        {Qt::Key_Escape, QDialog::Rejected},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.key);
        // Each key closes the dialog, so every row has to open it again.
        dialog.show();
        // Neither Accepted nor Rejected, so a result left by the previous row cannot make this one
        // pass.
        dialog.setResult(-1);
        SetFPeer(dialog).Form()->EdtBufSize->setFocus();
        QTest::keyClick(SetFPeer(dialog).Form()->EdtBufSize, row.key);
        EXPECT_EQ(dialog.result(), row.result);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(SettingsDialog, EnterInTheSpeedBoxIsOkAndAddsNoEntry) {
    dialog.show();
    QComboBox& speed = *SetFPeer(dialog).Form()->BaudGroup;
    speed.setFocus();
    // A speed outside the nine listed ones: if Enter inserted it, the count below would be 10.
    speed.setEditText("14400");
    QTest::keyClick(&speed, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(speed.count(), 9);
    EXPECT_EQ(speed.currentText(), "14400");
}

TEST_F(SettingsDialog, ButtonsCloseWithTheirResults) {
    // Accepted comes first, so the second button has to change the result that the first one left.
    for (auto [button, result] : {std::pair{SetFPeer(dialog).Form()->BitBtn1, QDialog::Accepted},
                                  std::pair{SetFPeer(dialog).Form()->BitBtn2, QDialog::Rejected}}) {
        SCOPED_TRACE(button->objectName().toStdString());
        dialog.show();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), result);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(SettingsDialog, ControlsOfTheForm) {
    EXPECT_EQ(dialog.windowTitle(), "Настройки");
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(dialog.minimumSize(), QSize(222, 300));
    EXPECT_EQ(dialog.maximumSize(), QSize(222, 300));
    // The default button is the one a QDialog presses when Enter arrives from a control that does
    // not handle it.
    EXPECT_TRUE(SetFPeer(dialog).Form()->BitBtn1->isDefault());
    EXPECT_FALSE(SetFPeer(dialog).Form()->ComGroup->isEditable());
    EXPECT_TRUE(SetFPeer(dialog).Form()->BaudGroup->isEditable());
    // The limit before any value is stored; SetSizeTexts must still show longer texts whole.
    EXPECT_EQ(SetFPeer(dialog).Form()->EdtBufSize->maxLength(), 4);
    EXPECT_EQ(SetFPeer(dialog).Form()->EdtGroupSize->maxLength(), 4);
    EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->BaudGroup),
              (Names{"600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
    EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->RdGrpParity),
              (Names{"NO", "ODD", "EVEN", "MARK", "SPACE"}));
    EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->EdtQntBitData), (Names{"7", "8"}));
    EXPECT_EQ(Entries(*SetFPeer(dialog).Form()->CmBxStopBits), (Names{"1", "1.5", "2"}));
    EXPECT_EQ(SetFPeer(dialog).Form()->EdtGroupSize->geometry(), QRect(155, 232, 49, 21));
    EXPECT_EQ(SetFPeer(dialog).Form()->BitBtn2->geometry(), QRect(136, 264, 75, 25));
}

TEST_F(SettingsDialog, TabVisitsTheControlsInTheirOrder) {
    dialog.show();
    dialog.activateWindow();
    // focusWidget() may be null while the window is inactive, and the loop sends its keys there.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const Ui::SetF& d = *SetFPeer(dialog).Form();
    // ComGroup stands at both ends: the focus starts on it, and the eleventh Tab must come back to
    // it from the last button.
    const std::vector<QWidget*> order = {d.ComGroup,      d.BaudGroup,    d.RdGrpParity,
                                         d.EdtQntBitData, d.CmBxStopBits, d.ChkBxShiftData,
                                         d.ChkBxClear,    d.EdtBufSize,   d.EdtGroupSize,
                                         d.BitBtn1,       d.BitBtn2,      d.ComGroup};
    d.ComGroup->setFocus();
    for (size_t i = 1; i < order.size(); ++i) {
        // Each key goes to the control that has the focus now, so the test follows the real path,
        // not the expected one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << order[i]->objectName().toStdString();
    }
}

}  // namespace
