// The port settings dialog as the engineer uses it from the console's menu: what it shows,
// what OK and Отмена do to the port, the console's fields, the status bar and the settings
// file. The lines are pseudo-terminals listed in the settings file's Ports section.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "CommPorts.h"
#include "ConsoleFixture.h"
#include "ConsolePeer.h"
#include "QtPrinters.h"
#include "SetFPeer.h"
#include "SetU.h"
#include "SettingsText.h"

namespace {

// A speed no case chooses: a line that still reports it has not been configured again since
// the console started.
constexpr uint32_t kUntouched = 1200;
// A pseudo-terminal's speed before anyone set it: the console puts a line it leaves back as it
// found it.
constexpr uint32_t kAsFound = 38400;

const std::string kDisplayKeysUnchanged =
    "BufSize=1000\r\nGroupSize=1000\r\nShiftData=0\r\nClearData=1\r\n";

struct ConsoleFields {
    int32_t bufSize = 1000;
    int32_t groupSize = 1000;
    bool shiftData = false;
    bool clearData = true;
};

void ChooseNothing(Ui::SetF&) {}

const QStringList kStartStatus = {"COM1", "38400", "N", "8"};

struct DialogCase {
    const char* name;
    std::string storedSettings{};                           // the "Settings" section before
    std::function<void(Ui::SetF&)> choose = ChooseNothing;  // what the engineer does
    bool ok = true;                                         // OK, else Отмена
    std::string settingsAfter{};                            // the "Settings" section afterwards
    const char* port = "COM1";                              // the console's port afterwards
    uint32_t com1Speed = kUntouched;                        // what the lines report afterwards
    uint32_t com2Speed = kUntouched;
    QStringList statusBar = kStartStatus;  // panels 0 to 3 afterwards
    ConsoleFields fields{};
    QStringList errors{};
};

void PrintTo(const DialogCase& row, std::ostream* out) {
    *out << row.name;
}

// Whether some program holds the line the way the console holds its port.
bool Held(const Pty& line) {
    const int fd = open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

// Another program that has the line open and locked.
class LineHolder {
public:
    explicit LineHolder(const Pty& line)
        : fd_(open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("cannot hold " + line.SlavePath());
    }
    ~LineHolder() { close(fd_); }
    LineHolder(const LineHolder&) = delete;
    LineHolder& operator=(const LineHolder&) = delete;

private:
    int fd_;
};

// The engineer at the modal dialog: once its loop shows it, plays the part.
void WhenShown(QDialog& dialog, std::function<void()> play) {
    QTimer::singleShot(0, &dialog, [&dialog, play] {
        if (dialog.isVisible())
            play();
        else
            WhenShown(dialog, play);
    });
}

void TypeInto(QLineEdit& edit, const QString& text) {
    edit.selectAll();
    edit.del();
    QTest::keyClicks(&edit, text);
}

class SettingsDialogTest : public ConsoleFixture {
protected:
    // COM1 is the fixture's line, COM2 a second one; the console starts on COM1.
    void StartWith(const std::string& storedSettings) {
        pty_.LinkAs(Com1Link());
        WriteSettings(PortsAndSettings(storedSettings));
        Start();
        ASSERT_TRUE(errors_.empty()) << errors_.front().toStdString();
        pty_.SetSlaveSpeed(kUntouched);
        com2_.SetSlaveSpeed(kUntouched);
    }

    // COM1 is listed through a link, so a test can take its device away.
    std::string PortsAndSettings(const std::string& settings) const {
        return PortsSectionOf({{"COM1", Com1Link()}, {"COM2", com2_.SlavePath()}}) +
               "[Settings]\r\n" + settings;
    }

    std::string Com1Link() const { return folder_ / "com1"; }

    // Opens the dialog from the menu and plays the engineer while it is on screen; true
    // when the dialog was shown.
    bool UseDialog(const std::function<void(Ui::SetF&)>& play) {
        bool shown = false;
        TSetF& dialog = App().SetF();
        WhenShown(dialog, [&] {
            shown = true;
            readingWhileShown_ = ConsolePeer(Console()).Reading();
            play(*SetFPeer(dialog).Form());
        });
        Form().N1->trigger();
        return shown;
    }

    QStringList StatusBar() const {
        QStringList texts;
        for (int i = 0; i < 4; ++i)
            texts << ConsolePeer(Console()).StatusPanel(i)->text();
        return texts;
    }

    Pty com2_;
    bool readingWhileShown_ = true;
};

class DialogCaseTest : public SettingsDialogTest, public testing::WithParamInterface<DialogCase> {};

TEST_P(DialogCaseTest, ChangesPortFieldsStatusBarAndSettingsFileAsChosen) {
    const DialogCase& row = GetParam();
    StartWith(row.storedSettings);

    ASSERT_TRUE(UseDialog([&](Ui::SetF& d) {
        row.choose(d);
        (row.ok ? d.BitBtn1 : d.BitBtn2)->click();
    }));

    EXPECT_FALSE(readingWhileShown_) << "the reader keeps off the port while the dialog is open";
    EXPECT_TRUE(ConsolePeer(Console()).Reading());
    EXPECT_EQ(QStringList(errors_.begin(), errors_.end()), row.errors);
    EXPECT_EQ(ReadSettings(), PortsAndSettings(row.settingsAfter));
    EXPECT_EQ(ConsolePeer(Console()).Port()->GetPortName(), row.port);
    EXPECT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
    EXPECT_EQ(Held(pty_), std::string(row.port) == "COM1");
    EXPECT_EQ(Held(com2_), std::string(row.port) == "COM2");
    EXPECT_EQ(pty_.SlaveSpeed(), row.com1Speed);
    EXPECT_EQ(com2_.SlaveSpeed(), row.com2Speed);
    EXPECT_EQ(StatusBar(), row.statusBar);
    EXPECT_EQ(ConsolePeer(Console()).BufSize(), row.fields.bufSize);
    EXPECT_EQ(ConsolePeer(Console()).GroupSize(), row.fields.groupSize);
    EXPECT_EQ(ConsolePeer(Console()).ShiftData(), row.fields.shiftData);
    EXPECT_EQ(ConsolePeer(Console()).ClearData(), row.fields.clearData);
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, DialogCaseTest,
    testing::Values(
        DialogCase{.name = "CancelAfterChangingEverything",
                   .choose =
                       [](Ui::SetF& d) {
                           d.ComGroup->setCurrentIndex(1);
                           TypeInto(*d.BaudGroup->lineEdit(), "19200");
                           d.RdGrpParity->setCurrentIndex(2);
                           TypeInto(*d.EdtBufSize, "50");
                           d.ChkBxShiftData->setChecked(true);
                       },
                   .ok = false},
        DialogCase{.name = "OkWithoutChange",
                   .settingsAfter = "PortName=COM1\r\n" + kDisplayKeysUnchanged},
        DialogCase{
            .name = "DisplaySettings",
            .choose =
                [](Ui::SetF& d) {
                    TypeInto(*d.EdtBufSize, "300");
                    TypeInto(*d.EdtGroupSize, "30");
                    d.ChkBxShiftData->setChecked(true);
                    d.ChkBxClear->setChecked(false);
                },
            .settingsAfter =
                "PortName=COM1\r\nBufSize=300\r\nGroupSize=30\r\nShiftData=1\r\nClearData=0\r\n",
            .fields = {300, 30, true, false}},
        DialogCase{.name = "Speed",
                   .choose = [](Ui::SetF& d) { TypeInto(*d.BaudGroup->lineEdit(), "19200"); },
                   .settingsAfter = "BaudRate=19200\r\nParity=N\r\ndatabits=8\r\nStopBits=0\r\n"
                                    "PortName=COM1\r\n" +
                                    kDisplayKeysUnchanged,
                   .com1Speed = 19200,
                   .statusBar = {"COM1", "19200", "N", "8"}},
        DialogCase{.name = "ParityDataBitsStopBits",
                   .choose =
                       [](Ui::SetF& d) {
                           d.RdGrpParity->setCurrentIndex(2);
                           d.EdtQntBitData->setCurrentIndex(0);
                           d.CmBxStopBits->setCurrentIndex(2);
                       },
                   .settingsAfter = "BaudRate=38400\r\nParity=E\r\ndatabits=7\r\nStopBits=2\r\n"
                                    "PortName=COM1\r\n" +
                                    kDisplayKeysUnchanged,
                   .com1Speed = 38400,
                   .statusBar = {"COM1", "38400", "E", "7"}},
        DialogCase{.name = "Port",
                   .choose = [](Ui::SetF& d) { d.ComGroup->setCurrentIndex(1); },
                   .settingsAfter = "PortName=COM2\r\n" + kDisplayKeysUnchanged,
                   .port = "COM2",
                   .com1Speed = kAsFound,
                   .com2Speed = 38400,
                   .statusBar = {"COM2", "38400", "N", "8"}},
        // The old line is configured at the new speed first, then the port moves and the old
        // line is left as it was found.
        DialogCase{.name = "PortAndSpeed",
                   .choose =
                       [](Ui::SetF& d) {
                           d.ComGroup->setCurrentIndex(1);
                           TypeInto(*d.BaudGroup->lineEdit(), "57600");
                       },
                   .settingsAfter = "BaudRate=57600\r\nParity=N\r\ndatabits=8\r\nStopBits=0\r\n"
                                    "PortName=COM2\r\n" +
                                    kDisplayKeysUnchanged,
                   .port = "COM2",
                   .com1Speed = kAsFound,
                   .com2Speed = 57600,
                   .statusBar = {"COM2", "57600", "N", "8"}},
        DialogCase{.name = "FiveDataBitsShowAsEight",
                   .storedSettings = "databits=5\r\n",
                   .choose = [](Ui::SetF& d) { EXPECT_EQ(d.EdtQntBitData->currentText(), "8"); },
                   .settingsAfter = "databits=8\r\nBaudRate=38400\r\nParity=N\r\nStopBits=0\r\n"
                                    "PortName=COM1\r\n" +
                                    kDisplayKeysUnchanged,
                   .com1Speed = 38400},
        DialogCase{.name = "TypedSpeedOutsideTheList",
                   .choose = [](Ui::SetF& d) { TypeInto(*d.BaudGroup->lineEdit(), "14400"); },
                   .settingsAfter = "BaudRate=14400\r\nParity=N\r\ndatabits=8\r\nStopBits=0\r\n"
                                    "PortName=COM1\r\n" +
                                    kDisplayKeysUnchanged,
                   .com1Speed = 14400,
                   .statusBar = {"COM1", "14400", "N", "8"}},
        DialogCase{.name = "LettersForBufferSize",
                   .choose = [](Ui::SetF& d) { d.EdtBufSize->setText("12a"); },
                   .errors = {"'12a' is not a valid integer value."}},
        // The buffer size is taken before the group size fails; nothing else happens.
        DialogCase{.name = "EmptyGroupSize",
                   .choose =
                       [](Ui::SetF& d) {
                           TypeInto(*d.EdtBufSize, "200");
                           d.EdtGroupSize->clear();
                           TypeInto(*d.BaudGroup->lineEdit(), "19200");
                       },
                   .fields = {200, 1000, false, true},
                   .errors = {"'' is not a valid integer value."}},
        // The console's four fields are taken before the speed fails; the port and the
        // file stay as they were.
        DialogCase{.name = "LettersForSpeed",
                   .choose =
                       [](Ui::SetF& d) {
                           TypeInto(*d.EdtBufSize, "300");
                           TypeInto(*d.EdtGroupSize, "30");
                           d.ChkBxShiftData->setChecked(true);
                           d.ChkBxClear->setChecked(false);
                           TypeInto(*d.BaudGroup->lineEdit(), "96OO");
                       },
                   .fields = {300, 30, true, false},
                   .errors = {"'96OO' is not a valid integer value."}}),
    [](const testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsDialogTest, ShowsThePortAndTheConsoleSettings) {
    StartWith(
        "PortName=COM2\r\nBaudRate=14400\r\nParity=O\r\ndatabits=7\r\nStopBits=1\r\n"
        "BufSize=16\r\nGroupSize=8\r\nShiftData=1\r\nClearData=0\r\n");

    ASSERT_TRUE(UseDialog([](Ui::SetF& d) {
        EXPECT_EQ(d.ComGroup->currentText(), "COM2");
        EXPECT_EQ(d.BaudGroup->currentText(), "14400");
        EXPECT_EQ(d.RdGrpParity->currentText(), "ODD");
        EXPECT_EQ(d.EdtQntBitData->currentText(), "7");
        EXPECT_EQ(d.CmBxStopBits->currentText(), "1.5");
        EXPECT_EQ(d.EdtBufSize->text(), "16");
        EXPECT_EQ(d.EdtGroupSize->text(), "8");
        EXPECT_TRUE(d.ChkBxShiftData->isChecked());
        EXPECT_FALSE(d.ChkBxClear->isChecked());
        d.BitBtn2->click();
    }));
}

TEST_F(SettingsDialogTest, ReadingSwitchedOffByThePortBoxStaysOffAfterTheDialog) {
    StartWith("");
    Form().ChkBxPortOpen->click();
    ASSERT_FALSE(ConsolePeer(Console()).Reading());
    ASSERT_FALSE(Held(pty_));

    ASSERT_TRUE(UseDialog([](Ui::SetF& d) { d.BitBtn2->click(); }));

    EXPECT_FALSE(ConsolePeer(Console()).Reading());
    EXPECT_FALSE(Form().ChkBxPortOpen->isChecked()) << "the box is left as it was";
    // The reader would open the port if reading were on; it stays with the engineer.
    SpinEvents(std::chrono::milliseconds(300));
    EXPECT_FALSE(Held(pty_));
}

// A failure on the way leaves done what was done before it.
TEST_F(SettingsDialogTest, ReopenThatFailsLeavesTheLineKeysStoredAndThePortClosed) {
    StartWith("");
    std::filesystem::remove(Com1Link());

    ASSERT_TRUE(UseDialog([](Ui::SetF& d) {
        TypeInto(*d.BaudGroup->lineEdit(), "19200");
        d.BitBtn1->click();
    }));

    EXPECT_EQ(QStringList(errors_.begin(), errors_.end()),
              QStringList({"Ошибка порта COM1: Порт не установлен в системе. Код ошибки 2."}));
    EXPECT_EQ(ReadSettings(),
              PortsAndSettings("BaudRate=19200\r\nParity=N\r\ndatabits=8\r\nStopBits=0\r\n"));
    EXPECT_FALSE(ConsolePeer(Console()).Port()->IsOpen());
    EXPECT_EQ(StatusBar(), kStartStatus);
    EXPECT_TRUE(ConsolePeer(Console()).Reading());
}

TEST_F(SettingsDialogTest, NewPortHeldByAnotherProgramKeepsItsNameAndStaysClosed) {
    StartWith("");
    const LineHolder otherProgram(com2_);

    ASSERT_TRUE(UseDialog([](Ui::SetF& d) {
        d.ComGroup->setCurrentIndex(1);
        TypeInto(*d.EdtBufSize, "300");
        d.BitBtn1->click();
    }));

    EXPECT_EQ(QStringList(errors_.begin(), errors_.end()),
              QStringList({"Ошибка порта COM2: Порт занят. Код ошибки 5."}));
    EXPECT_EQ(ReadSettings(), PortsAndSettings("PortName=COM2\r\n"));
    EXPECT_EQ(ConsolePeer(Console()).Port()->GetPortName(), "COM2");
    EXPECT_FALSE(ConsolePeer(Console()).Port()->IsOpen());
    EXPECT_FALSE(Held(pty_));
    EXPECT_EQ(StatusBar(), kStartStatus);
    EXPECT_EQ(ConsolePeer(Console()).BufSize(), 300)
        << "the console's fields changed before the failure";
    EXPECT_TRUE(ConsolePeer(Console()).Reading());
}

TEST_F(SettingsDialogTest, EmptyPortListAtShowStoresAnEmptyPortNameThePortRefuses) {
    StartWith("");
    WriteSettings("[Ports]\r\nDetect=0\r\n[Settings]\r\n");

    ASSERT_TRUE(UseDialog([](Ui::SetF& d) {
        EXPECT_EQ(d.ComGroup->count(), 0);
        d.BitBtn1->click();
    }));

    EXPECT_EQ(QStringList(errors_.begin(), errors_.end()),
              QStringList({"Ошибка порта COM1: Порт  не поддерживается."}));
    EXPECT_EQ(ReadSettings(), "[Ports]\r\nDetect=0\r\n[Settings]\r\nPortName=\r\n");
    EXPECT_FALSE(ConsolePeer(Console()).Port()->IsOpen());
    EXPECT_FALSE(Held(pty_));
    EXPECT_TRUE(ConsolePeer(Console()).Reading());
}

// A start without an installed port leaves the stored line settings on the port object; once the
// adapter is plugged in, the dialog shows the console's port with them, and OK keeps both.
TEST_F(SettingsDialogTest, AdapterPluggedInAfterAStartWithoutItShowsAsTheConsolesPort) {
    const std::string stored = "[Settings]\r\nBaudRate=19200\r\n";
    WriteSettings(PortsSectionOf({}) + stored);
    Start();
    ASSERT_EQ(errors_.size(), 1u);
    WriteSettings(PortsSection() + stored);

    ASSERT_TRUE(UseDialog([](Ui::SetF& d) {
        EXPECT_EQ(d.ComGroup->currentText(), "COM1");
        EXPECT_EQ(d.BaudGroup->currentText(), "19200");
        d.BitBtn1->click();
    }));

    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_EQ(ReadSettings(),
              PortsSection() + stored + "PortName=COM1\r\n" + kDisplayKeysUnchanged);
    EXPECT_EQ(StatusBar(), QStringList({"COM1", "19200", "N", "8"}));
    Form().ETerminal->setEditText("7");
    Console().BTerminalClick();
    EXPECT_EQ(pty_.ReadMaster(1, kLinePatience), std::vector<uint8_t>{7});
    EXPECT_EQ(pty_.SlaveSpeed(), 19200u);
}

// The end of the desktop session can arrive while an error box shows over the dialog: both are
// cancelled, so the handlers that run them return, and the close sequence runs once the dialog's
// handler has let the port go.
TEST_F(SettingsDialogTest, CloseInsideAnErrorBoxOverTheDialogEndsBothAndTheProgram) {
    StartWith("");
    bool boxLeftOpen = false;
    ASSERT_TRUE(UseDialog([&](Ui::SetF&) {
        QMessageBox box(QMessageBox::Critical, "VarloConsole", "over the dialog", QMessageBox::Ok,
                        &App().SetF());
        QTimer::singleShot(0, &box, [&] { Console().close(); });
        // Bounds the test should the close leave the box open.
        QTimer::singleShot(10000, &box, [&] {
            boxLeftOpen = true;
            box.accept();
        });
        box.exec();
    }));

    EXPECT_FALSE(boxLeftOpen);
    EXPECT_EQ(programEnds_, 1);
    EXPECT_FALSE(Console().isVisible());
    EXPECT_EQ(ConsolePeer(Console()).Port(), nullptr);
    EXPECT_FALSE(Held(pty_));
    EXPECT_EQ(ReadSettings().find("PortName"), std::string::npos) << "the dialog was cancelled";
    EXPECT_NE(ReadSettings().find("[Form]"), std::string::npos);
}

// What the engineer learns over the port list of the dialog, in a tooltip or from a screen
// reader: COM1 is the settings file's link to a line, COM2 a USB adapter the kernel reports,
// laid out in the fake sysfs tree as sysfs lays it out.
TEST_F(SettingsDialogTest, EachPortNamesTheDeviceBehindIt) {
    namespace fs = std::filesystem;
    const fs::path usb = folder_ / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    fs::create_directories(usb / "1-2:1.0/ttyUSB0");
    WriteBytes(usb / "idVendor", "0403\n");
    WriteBytes(usb / "product", "FT232R USB UART\n");
    WriteBytes(usb / "serial", "A10K1234\n");
    fs::create_directories(folder_ / "sys/class/tty/ttyUSB0");
    fs::create_directory_symlink(usb / "1-2:1.0/ttyUSB0", folder_ / "sys/class/tty/ttyUSB0/device");
    fs::create_symlink(com2_.SlavePath(), folder_ / "dev/ttyUSB0");
    const std::string byId =
        folder_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
    fs::create_directories(fs::path(byId).parent_path());
    fs::create_symlink("../../ttyUSB0", byId);
    pty_.LinkAs(Com1Link());
    WriteSettings("[Ports]\r\nCOM1=" + Com1Link() + "\r\n");
    Start();

    const QStringList devices = {
        QString::fromStdString("Устройство: " + Com1Link() + " → " + pty_.SlavePath()),
        QString::fromStdString("Устройство: " + (folder_ / "dev/ttyUSB0") + " → " +
                               com2_.SlavePath() +
                               "\nАдаптер USB: FT232R USB UART\nСерийный номер: A10K1234\n"
                               "Постоянное имя: " +
                               byId),
    };
    ASSERT_TRUE(UseDialog([&](Ui::SetF& d) {
        QStringList names, toolTips, descriptions;
        for (int i = 0; i < d.ComGroup->count(); ++i) {
            names << d.ComGroup->itemText(i);
            toolTips << d.ComGroup->itemData(i, Qt::ToolTipRole).toString();
            descriptions << d.ComGroup->itemData(i, Qt::AccessibleDescriptionRole).toString();
        }
        EXPECT_EQ(names, QStringList({"COM1", "COM2"}));
        EXPECT_EQ(toolTips, devices);
        EXPECT_EQ(descriptions, devices);
        d.BitBtn2->click();
    }));
}

}  // namespace
