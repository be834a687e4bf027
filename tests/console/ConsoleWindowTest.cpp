// The console's start-up and close sequences, its layout rule, sending and the
// port switch, driven through its real widgets.
#include <QAccessible>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <memory>

#include "CommPorts.h"
#include "ConsoleFixture.h"
#include "ConsolePeer.h"
#include "ErrorBox.h"
#include "FileSizeLimit.h"
#include "SettingsText.h"

namespace {

using namespace std::chrono_literals;

QStringList History(const QComboBox& box) {
    QStringList entries;
    for (int i = 0; i < box.count(); ++i)
        entries << box.itemText(i);
    return entries;
}

// The panels hold, in order, the port's name, speed, parity letter and data bits; the fifth is
// expected to be empty wherever these tests look. Stop bits have no panel here, so tests ask the
// port object for them.
QStringList StatusTexts(const TVarloForm& console) {
    QStringList texts;
    for (int i = 0; i < 5; ++i)
        texts << ConsolePeer(console).StatusPanel(i)->text();
    return texts;
}

// Takes int so that callers can write plain numbers without casts. Each value is narrowed to a
// byte, so it must lie in 0 to 255; 256 would silently become 0.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    return std::vector<uint8_t>(values.begin(), values.end());
}

TEST_F(ConsoleFixture, FirstRunWithoutSettingsFileUsesTheDefaults) {
    AddKernelPort("ttyUSB0");
    Start();

    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(errors_.empty()) << errors_.front().toStdString();
    EXPECT_EQ(Console().OuterGeometry(), QRect(0, 0, 300, 300));
    EXPECT_EQ(StatusTexts(Console()), QStringList({"COM1", "38400", "N", "8", ""}));
    EXPECT_EQ(ConsolePeer(Console()).Port()->GetStopBits(), 0);
    EXPECT_EQ(ConsolePeer(Console()).BufSize(), 1000);
    EXPECT_EQ(ConsolePeer(Console()).GroupSize(), 1000);
    EXPECT_FALSE(ConsolePeer(Console()).ShiftData());
    EXPECT_TRUE(ConsolePeer(Console()).ClearData());
    EXPECT_EQ(Form().ETerminal->count(), 0);
    EXPECT_TRUE(Form().ChkBxPortOpen->isChecked());
    EXPECT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
    EXPECT_TRUE(ConsolePeer(Console()).Reading());
    EXPECT_EQ(pty_.SlaveSpeed(), 38400u);
    EXPECT_FALSE(std::filesystem::exists(SettingsFile())) << "start-up writes nothing";
}

TEST_F(ConsoleFixture, StoredSettingsAreReadBackWhateverTheLetterCaseOfTheirKeys) {
    // Values are matched as loosely as keys: com3 finds COM3, and the word even becomes the letter
    // E.
    WriteSettings(PortsSection("COM3") +
                  "[Form]\r\nTop=40\r\nLeft=30\r\nWidth=640\r\nHeight=480\r\n"
                  "[Settings]\r\nPortName=com3\r\nBaudRate=19200\r\nParity=even\r\ndatabits=7\r\n"
                  "StopBits=2\r\nBufSize=16\r\nGroupSize=8\r\nShiftData=1\r\nClearData=0\r\n"
                  "[ETerminal]\r\nItem0=191\r\nItem1=148,0\r\nItem3=lost\r\n");
    Start();

    EXPECT_TRUE(errors_.empty());
    // QRect takes left before top, the reverse of the order in the file: Left=30 and Top=40 give
    // (30, 40).
    EXPECT_EQ(Console().OuterGeometry(), QRect(30, 40, 640, 480));
    EXPECT_EQ(StatusTexts(Console()), QStringList({"COM3", "19200", "E", "7", ""}));
    EXPECT_EQ(ConsolePeer(Console()).Port()->GetStopBits(), 2);
    EXPECT_EQ(ConsolePeer(Console()).BufSize(), 16);
    EXPECT_EQ(ConsolePeer(Console()).GroupSize(), 8);
    EXPECT_TRUE(ConsolePeer(Console()).ShiftData());
    EXPECT_FALSE(ConsolePeer(Console()).ClearData());
    // Reading the history stops at the first missing number. Item2 is absent, so Item3 is not
    // loaded although it is in the file.
    EXPECT_EQ(History(*Form().ETerminal), QStringList({"191", "148,0"}));
    EXPECT_EQ(Form().ETerminal->currentText(), QString());
    EXPECT_EQ(pty_.SlaveSpeed(), 19200u);
}

TEST_F(ConsoleFixture, StoredPortMissingFromTheListFallsBackToTheFirstEntry) {
    // COM3 is named first but COM1 is the entry expected, so the order of the names decides and
    // not the order given here. COM1 is also the one that leads to a working line, which lets the
    // open succeed.
    WriteSettings(PortsSectionOf({{"COM3", "/nonexistent/line"}, {"COM1", pty_.SlavePath()}}) +
                  "[Settings]\r\nPortName=COM7\r\n");
    Start();

    EXPECT_EQ(ConsolePeer(Console()).Port()->GetPortName(), "COM1");
    EXPECT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
    // The fallback holds for this run only: the stored choice stays in the file, so the port can
    // be found again at a later start.
    EXPECT_NE(ReadSettings().find("PortName=COM7"), std::string::npos);
}

TEST_F(ConsoleFixture, EmptyPortListEndsStartUpAtThePortChoiceAfterReadingTheRest) {
    // The sizes lie far from the defaults of 1000, one of them negative, and must come back
    // unchanged, which shows that they are read without being clamped.
    WriteSettings(PortsSectionOf({}) +
                  "[Settings]\r\nPortName=com7\r\nBufSize=20000\r\n"
                  "GroupSize=-1000\r\nClearData=0\r\n[ETerminal]\r\nItem0=191\r\n");
    Start();

    ASSERT_EQ(errors_.size(), 1u);
    // The stored name is com7, yet both the message and the status bar show it in capitals.
    EXPECT_EQ(errors_[0], QString("Ошибка порта COM7: Порт COM7 не поддерживается."));
    EXPECT_EQ(StatusTexts(Console()), QStringList({"COM7", "38400", "N", "8", ""}));
    EXPECT_FALSE(Form().ChkBxPortOpen->isChecked());
    EXPECT_FALSE(ConsolePeer(Console()).Reading());
    // The display settings and the history are read whatever the port steps did.
    EXPECT_EQ(ConsolePeer(Console()).BufSize(), 20000);
    EXPECT_EQ(ConsolePeer(Console()).GroupSize(), -1000);
    EXPECT_FALSE(ConsolePeer(Console()).ClearData());
    EXPECT_EQ(Form().ETerminal->count(), 1);

    // Closing must store the history and the window's place even though no port was ever opened.
    // The new entry takes the next free number, Item1, after the loaded Item0.
    Form().ETerminal->addItem("new");
    EXPECT_TRUE(Close());
    EXPECT_NE(ReadSettings().find("Item0=191\r\nItem1=new\r\n"), std::string::npos);
    EXPECT_NE(ReadSettings().find("Width=300"), std::string::npos);
}

TEST_F(ConsoleFixture, PortChosenAfterAStartThatEndedEarlyShowsItsReplies) {
    WriteSettings("[Settings]\r\nPortName=com$\r\nBaudRate=19200\r\n" + PortsSection());
    Start();
    ASSERT_EQ(errors_.size(), 1u);

    Form().ETerminal->setEditText("7");
    // Sending opens the port that start-up left closed, and it must also set the reader going, or
    // the reply written below would never reach the pane.
    Console().BTerminalClick();
    ASSERT_EQ(pty_.ReadMaster(1, kLinePatience), std::vector<uint8_t>{7});
    EXPECT_EQ(pty_.SlaveSpeed(), 19200u) << "the stored speed, not the port object's first one";
    pty_.WriteMaster({42});
    // The decimal pane pads each byte to three digits and adds a space, so 42 shows as "042 ".
    EXPECT_TRUE(WaitFor([&] { return Form().LDecTerminal->toPlainText() == "042 "; }));
    EXPECT_TRUE(Form().ChkBxPortOpen->isChecked());
}

// The line settings need no port: a start that ends at the port's name still gives them to the
// port object, so the status bar shows them and the settings dialog's OK keeps them.
TEST_F(ConsoleFixture, StoredLineSettingsReachThePortWhenThePortStepFails) {
    // The text ends inside the Settings section, so the Parity and PortName keys appended in the
    // cases below still belong to it.
    const std::string line = "[Settings]\r\nBaudRate=19200\r\ndatabits=7\r\nStopBits=2\r\n";
    struct Case {
        const char* name;
        std::string settings;
        QString parity;
    };
    const Case cases[] = {
        {"no installed port", PortsSectionOf({}) + line + "Parity=E\r\n", "E"},
        {"a refused port name", PortsSection() + line + "Parity=E\r\nPortName=COM100\r\n", "E"},
        {"a refused parity letter", PortsSection() + line + "Parity=Z\r\n", "N"},
    };
    // One fixture runs three starts. The errors are cleared before each, so the count of one
    // belongs to the current case, and the close must succeed before the next start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.settings);
        errors_.clear();
        Start();
        ASSERT_EQ(errors_.size(), 1u);
        // The panel shows COM1 in all three cases, even where COM100 was stored and refused. A
        // refused parity leaves N in place but does not hold back the speed, data bits or stop
        // bits.
        EXPECT_EQ(StatusTexts(Console()), QStringList({"COM1", "19200", c.parity, "7", ""}));
        EXPECT_EQ(ConsolePeer(Console()).Port()->GetStopBits(), 2);
        ASSERT_TRUE(Close());
    }
}

TEST_F(ConsoleFixture, StoredPortThatCannotOpenStillTicksTheBox) {
    WriteSettings(PortsSectionOf({{"COM2", "/nonexistent/line"}}) +
                  "[Settings]\r\nPortName=COM2\r\n");
    Start();

    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0],
              QString("Ошибка порта COM2: Порт не установлен в системе. Код ошибки 2."));
    // The tick and the reader show that the port is wanted, not that it is open. Reading stays on
    // after the failed open, so the reader can go on trying.
    EXPECT_TRUE(Form().ChkBxPortOpen->isChecked());
    EXPECT_TRUE(ConsolePeer(Console()).Reading());
    EXPECT_FALSE(ConsolePeer(Console()).Port()->IsOpen());
}

TEST_F(ConsoleFixture, LayoutFollowsTheOuterSize) {
    WriteSettings(PortsSection());
    Start();
    struct Case {
        QSize requested;
        QSize outer;
        int paneWidth, paneHeight, groupTop, boxTop, hexTop, clearLeft, sendLeft, lineWidth;
    };
    // For 785 x 578 the pane is 785 - 30 = 755 wide and (578 - 160) / 2 = 209 high. The group lies
    // 5 below the upper pane, at 40 + 209 + 5 = 254, the boxes 5 lower and the hex pane 35 lower.
    // The buttons start 80 and 160 from the right edge. An odd height rounds down, (301 - 160) / 2
    // = 70, and each side is held at 300 or more, so 250 x 400 becomes 300 x 400.
    const Case cases[] = {
        {{785, 578}, {785, 578}, 755, 209, 254, 259, 289, 705, 625, 605},
        {{250, 400}, {300, 400}, 270, 120, 165, 170, 200, 220, 140, 120},
        {{400, 301}, {400, 301}, 370, 70, 115, 120, 150, 320, 240, 220},
        {{100, 100}, {300, 300}, 270, 70, 115, 120, 150, 220, 140, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QString("%1 x %2").arg(c.requested.width()).arg(c.requested.height()).toStdString());
        Console().SetOuterSize(c.requested.width(), c.requested.height());
        // The resize has to be delivered before the widgets' places are read.
        QApplication::processEvents();
        Ui::VarloForm& f = Form();
        EXPECT_EQ(Console().OuterGeometry().size(), c.outer);
        EXPECT_EQ(f.LDecTerminal->geometry(), QRect(8, 40, c.paneWidth, c.paneHeight));
        EXPECT_EQ(f.LHexTerminal->geometry(), QRect(8, c.hexTop, c.paneWidth, c.paneHeight));
        EXPECT_EQ(f.RdGrpTypeOutput->geometry(), QRect(8, c.groupTop, 185, 30));
        EXPECT_EQ(f.ChkBxLog->pos(), QPoint(200, c.boxTop));
        EXPECT_EQ(f.ChkBxPortOpen->pos(), QPoint(304, c.boxTop));
        EXPECT_EQ(f.BtnClear->pos(), QPoint(c.clearLeft, 8));
        EXPECT_EQ(f.BTerminal->pos(), QPoint(c.sendLeft, 8));
        EXPECT_EQ(f.ETerminal->geometry(), QRect(8, 8, c.lineWidth, 25));
    }
}

TEST_F(ConsoleFixture, TypedCommandIsSentAndTheReplyShown) {
    WriteSettings(PortsSection());
    Start();
    QLineEdit* line = Form().ETerminal->lineEdit();
    // The edit line turns the typed space into a comma as it comes in, so what is shown, sent and
    // kept in the history is the same text.
    QTest::keyClicks(Form().ETerminal, "148 0");
    EXPECT_EQ(line->text(), QString("148,0"));
    QTest::keyClick(Form().ETerminal, Qt::Key_Return);

    EXPECT_EQ(pty_.ReadMaster(2, kLinePatience), Bytes({0x94, 0x00}));
    EXPECT_EQ(History(*Form().ETerminal), QStringList({"148,0"}));
    // Return leaves the sent command selected, so the next key typed replaces it.
    EXPECT_EQ(line->selectedText(), QString("148,0"));

    pty_.WriteMaster(Bytes({148}));
    // Only the hex pane is waited for. The decimal pane is read straight after, so it must be
    // filled in the same turn of the event loop or earlier.
    EXPECT_TRUE(WaitFor([&] { return Form().LHexTerminal->toPlainText() == "94 "; }));
    EXPECT_EQ(Form().LDecTerminal->toPlainText(), QString("148 "));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(ConsoleFixture, ConversionErrorWritesNothing) {
    WriteSettings(PortsSection() + "[ETerminal]\r\nItem0=1\r\n");
    Start();
    Form().LDecTerminal->setPlainText("kept");
    // The 12 is valid and only the x is not. Nothing may reach the line, so the whole command must
    // be converted before its first byte is written.
    Form().ETerminal->setEditText("12,x");
    QTest::mouseClick(Form().BTerminal, Qt::LeftButton);

    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], QString("'x' is not a valid integer value."));
    EXPECT_TRUE(pty_.ReadMaster(1, 100ms).empty());
    EXPECT_EQ(Form().LDecTerminal->toPlainText(), QString("kept"));
    // Return adds the command to the history, as the typing test shows; the button does not,
    // whether the send works or fails.
    EXPECT_EQ(History(*Form().ETerminal), QStringList({"1"})) << "the button leaves the history";
}

TEST_F(ConsoleFixture, SendAndReplyAreLoggedByteForByte) {
    WriteSettings(PortsSection());
    Start();
    Form().ChkBxLog->setChecked(true);
    Form().ETerminal->setEditText("191");
    Console().BTerminalClick();
    ASSERT_EQ(pty_.ReadMaster(1, kLinePatience), Bytes({191}));
    pty_.WriteMaster(Bytes({191, 10}));
    // Waiting for the reply here fixes the order in the log: without it the second send could be
    // logged before the bytes that answer the first.
    ASSERT_TRUE(WaitFor([&] { return Form().LHexTerminal->toPlainText() == "BF 0A "; }));
    Form().ETerminal->setEditText("");
    Console().BTerminalClick();

    // The received byte 10 is logged as the text 0A and not as a line feed, so it cannot break the
    // layout. An empty command is logged too, with nothing after the word send.
    EXPECT_EQ(ReadBytes(LogFile()), "\n\rsend 191\n\rBF 0A \n\rsend \n\r");
}

// The trace's switch as the settings file keeps it: on at the start, a send traced with the line
// it went out on, and unticked, stored at once and traced no more.
TEST_F(ConsoleFixture, StoredTraceSwitchIsOnAtStartAndUntickingItIsStored) {
    WriteSettings(PortsSection() + "[Settings]\r\nTrace=1\r\n");
    Start();
    EXPECT_TRUE(Form().NTrace->isChecked());
    Form().ETerminal->setEditText("191");
    Console().BTerminalClick();
    // Once the byte has come out at the other end, the send has happened. The line's name and
    // speed stand in the trace as well, so the bytes can be tied to a port.
    ASSERT_EQ(pty_.ReadMaster(1, kLinePatience), Bytes({191}));
    const std::string trace = ReadBytes(TraceFile());
    EXPECT_NE(trace.find(" line COM1 38400\r\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" send BF = 191\r\n"), std::string::npos) << trace;

    Form().NTrace->trigger();
    EXPECT_FALSE(Form().NTrace->isChecked());
    // The choice is in the file before any close, so it does not depend on the close sequence.
    EXPECT_NE(ReadSettings().find("Trace=0"), std::string::npos);
    Console().BTerminalClick();
    ASSERT_EQ(pty_.ReadMaster(1, kLinePatience), Bytes({191}));
    EXPECT_EQ(ReadBytes(TraceFile()), trace);
    EXPECT_TRUE(errors_.empty());
}

// A settings file that refuses the choice says so, and the trace is as the menu shows it.
TEST_F(ConsoleFixture, TraceSwitchTheSettingsFileRefusesIsToldAndStillTaken) {
    WriteSettings(PortsSection());
    Start();
    std::filesystem::remove(SettingsFile());
    // A folder under the settings file's name makes the write fail whatever rights the tests run
    // with.
    std::filesystem::create_directory(SettingsFile());
    Form().NTrace->trigger();

    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], QString::fromStdString("Unable to write to " + SettingsFile()) + ".");
    EXPECT_TRUE(Form().NTrace->isChecked());
    Form().ETerminal->setEditText("191");
    Console().BTerminalClick();
    ASSERT_EQ(pty_.ReadMaster(1, kLinePatience), Bytes({191}));
    EXPECT_NE(ReadBytes(TraceFile()).find(" send BF = 191\r\n"), std::string::npos);
    std::filesystem::remove(SettingsFile());
}

TEST_F(ConsoleFixture, PortSwitchClosesAndReopensThePort) {
    WriteSettings(PortsSection());
    Start();
    QTest::mouseClick(Form().ChkBxPortOpen, Qt::LeftButton);
    EXPECT_FALSE(ConsolePeer(Console()).Reading());
    EXPECT_FALSE(ConsolePeer(Console()).Port()->IsOpen());
    // A read by the reader can open a closed port, so the reader gets time to do so here; a check
    // made at once could pass before the mistake shows.
    SpinEvents(50ms);
    EXPECT_FALSE(ConsolePeer(Console()).Port()->IsOpen()) << "the reader must not reopen it";

    QTest::mouseClick(Form().ChkBxPortOpen, Qt::LeftButton);
    EXPECT_TRUE(ConsolePeer(Console()).Reading());
    EXPECT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
}

// A screen reader's Toggle action changes the tick without a click; the box's action runs all
// the same, so the tick shows whether the port is read.
TEST_F(ConsoleFixture, PortSwitchFollowsEveryChangeOfTheTick) {
    WriteSettings(PortsSection());
    Start();
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(Form().ChkBxPortOpen);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->actionInterface(), nullptr);

    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(Form().ChkBxPortOpen->isChecked());
    EXPECT_FALSE(ConsolePeer(Console()).Reading());
    EXPECT_FALSE(ConsolePeer(Console()).Port()->IsOpen());

    // The space bar is the ordinary way to change the tick. Using it after the accessibility
    // action shows that the action left the box and the port in step.
    QTest::keyClick(Form().ChkBxPortOpen, Qt::Key_Space);
    EXPECT_TRUE(Form().ChkBxPortOpen->isChecked());
    EXPECT_TRUE(ConsolePeer(Console()).Reading());
    EXPECT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
}

// The history must not complete what is typed: "1" is the byte 1, not the entry 191.
TEST_F(ConsoleFixture, TypedTextGoesOutAsTypedWhateverTheHistoryHolds) {
    WriteSettings(PortsSection() + "[ETerminal]\r\nItem0=191\r\nItem1=148,0\r\n");
    Start();
    EXPECT_EQ(Form().ETerminal->completer(), nullptr);
    // Each text is the beginning of a stored entry: 1 and 19 of 191, and 14 of "148,0". Completion
    // would therefore change what is sent in all three rounds.
    for (const auto& [typed, sent] : {std::pair{"1", 1}, {"14", 14}, {"19", 19}}) {
        QTest::keyClicks(Form().ETerminal, typed);
        QTest::keyClick(Form().ETerminal, Qt::Key_Return);
        EXPECT_EQ(pty_.ReadMaster(1, kLinePatience), Bytes({sent})) << typed;
        // Return leaves the text in the line, so it is emptied to start each round alike.
        Form().ETerminal->setEditText("");
    }
    EXPECT_EQ(History(*Form().ETerminal), QStringList({"191", "148,0", "1", "14", "19"}));
}

TEST_F(ConsoleFixture, SendTicksTheUntickedBoxAndOpensThePort) {
    WriteSettings(PortsSection());
    Start();
    QTest::mouseClick(Form().ChkBxPortOpen, Qt::LeftButton);
    Form().ETerminal->setEditText("5");
    // Unticking closed the port. The send must tick the box and open the port before it writes, so
    // that the 5 is not lost and the tick stays true.
    Console().BTerminalClick();
    EXPECT_TRUE(Form().ChkBxPortOpen->isChecked());
    EXPECT_TRUE(ConsolePeer(Console()).Reading());
    EXPECT_EQ(pty_.ReadMaster(1, kLinePatience), Bytes({5}));
}

TEST_F(ConsoleFixture, CloseWritesGeometryAndHistory) {
    WriteSettings(PortsSection() +
                  "[Other]\r\nKeep=me\r\n[ETerminal]\r\nItem0=191\r\nItem5=old\r\n");
    Start();
    Console().move(12, 34);
    Console().SetOuterSize(700, 500);
    QTest::keyClicks(Form().ETerminal, "148.0");
    QTest::keyClick(Form().ETerminal, Qt::Key_Enter);
    ASSERT_TRUE(Close());

    // Foreign sections and keys survive. Item5 was never loaded, because the numbering breaks
    // after Item0, and it keeps its place while the new command is added to the section as Item1.
    // The Form section did not exist and goes to the end, with Top from y and Left from x.
    EXPECT_EQ(ReadSettings(),
              PortsSection() +
                  "[Other]\r\nKeep=me\r\n[ETerminal]\r\nItem0=191\r\nItem5=old\r\nItem1=148,0\r\n"
                  "[Form]\r\nTop=34\r\nLeft=12\r\nWidth=700\r\nHeight=500\r\n");
    EXPECT_EQ(ConsolePeer(Console()).Port(), nullptr);
}

// A close that the settings file refuses leaves the console as it was: its port open and its
// reader showing what arrives, whether the close box or the Exit command asked, and however far
// the writes got. A second close leaves without writing, or the console could never be closed.
TEST_F(ConsoleFixture, RefusedSettingsWriteKeepsTheConsoleWorking) {
    // A folder where the settings file's replacement would go makes every write fail.
    auto folderInPlace = [this]() -> std::unique_ptr<FileSizeLimit> {
        std::filesystem::remove(SettingsFile());
        std::filesystem::create_directory(SettingsFile());
        // No limit is needed here. The null pointer only gives both ways of refusing the same
        // return type.
        return nullptr;
    };
    // Room on the disk for the window's place, none for a long history after it.
    auto historyBeyondAFullDisk = [this] {
        Form().ETerminal->addItem(QString(600, u'7'));
        return std::make_unique<FileSizeLimit>(ReadSettings().size() + 200);
    };
    auto closeBox = [this] { Console().close(); };
    auto exitCommand = [this] { Form().NExit->trigger(); };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<FileSizeLimit>()> refuse;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"close box", folderInPlace, closeBox},
        {"Exit command", folderInPlace, exitCommand},
        {"history beyond a full disk", historyBeyondAFullDisk, closeBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a folder under this name, and remove_all clears a file or
        // a folder alike.
        std::filesystem::remove_all(SettingsFile());
        WriteSettings(PortsSection());
        errors_.clear();
        Start();
        {
            // The limit lasts as long as this pointer. The inner block lifts it before the checks,
            // but the events must be handled inside it, so that a close still waiting in the queue
            // meets the refusal too.
            const std::unique_ptr<FileSizeLimit> disk = c.refuse();
            c.close();
            QApplication::processEvents();
        }
        ASSERT_EQ(errors_.size(), 1u);
        EXPECT_EQ(errors_[0], QString::fromStdString("Unable to write to " + SettingsFile()) + ".");
        EXPECT_TRUE(Console().isVisible());
        ASSERT_NE(ConsolePeer(Console()).Port(), nullptr);
        EXPECT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
        pty_.WriteMaster({42});
        EXPECT_TRUE(WaitFor([&] { return Form().LDecTerminal->toPlainText() == "042 "; }));
        // Only the full-disk case leaves a file to compare. The window's place would have fitted,
        // so finding the old text shows that it was not stored without the history.
        if (!std::filesystem::is_directory(SettingsFile())) {
            EXPECT_EQ(ReadSettings(), PortsSection()) << "nothing of the close was stored";
        }

        EXPECT_TRUE(Close());
        // Still one error: the second close neither tries the write again nor shows another
        // message.
        EXPECT_EQ(errors_.size(), 1u);
        EXPECT_EQ(ConsolePeer(Console()).Port(), nullptr);
    }
}

// The end of the desktop session can arrive inside the start-up's error box, whose modal loop
// runs before the main one: the close sequence runs once, the program is asked to end, and the
// console, whose port is gone, never comes on the screen.
TEST_F(ConsoleFixture, CloseInsideTheStartUpsErrorBoxEndsTheProgramOnce) {
    WriteSettings(PortsSectionOf({}) + "[ETerminal]\r\nItem0=191\r\n");
    // This has to be set before Start, because the error it answers is raised during start-up.
    // Closing from inside it stands in for a session end that arrives while the box is open.
    SetErrorBoxSink([this](const QString&, const QString& text) {
        errors_.push_back(text);
        Console().close();
    });
    Start();

    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_EQ(programEnds_, 1);
    EXPECT_TRUE(Console().Ended());
    EXPECT_EQ(ConsolePeer(Console()).Port(), nullptr);
    EXPECT_FALSE(Console().isVisible());
    // The native window exists although it must not be seen, so it is checked apart from the
    // widget: the two keep their own visible state.
    ASSERT_NE(Console().windowHandle(), nullptr);
    EXPECT_FALSE(Console().windowHandle()->isVisible()) << "the show under way put it on screen";
    EXPECT_NE(ReadSettings().find("[ETerminal]\r\nItem0=191\r\n"), std::string::npos);

    // With the file gone, a second run of the close sequence would show itself by making the file
    // anew.
    std::filesystem::remove(SettingsFile());
    EXPECT_TRUE(Close());
    EXPECT_EQ(programEnds_, 1);
    EXPECT_FALSE(std::filesystem::exists(SettingsFile())) << "the close sequence ran once";
}

TEST_F(ConsoleFixture, ExitClosesLikeTheCloseBox) {
    WriteSettings(PortsSection());
    Start();
    Form().NExit->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(Console().isVisible());
    EXPECT_EQ(ConsolePeer(Console()).Port(), nullptr);
    EXPECT_NE(ReadSettings().find("[Form]"), std::string::npos);
}

// The last character decides: a full stop is added only if its code is above that of the full stop
// itself. The hyphen lies just below and the slash just above, so "a-" stays and "a/" becomes
// "a/.". A closing bracket also lies below, and an empty message stays empty.
TEST(ErrorBox, FullStopIsAddedAfterCharactersThatSortAfterIt) {
    const std::pair<QString, QString> cases[] = {
        {"Порт занят", "Порт занят."},
        {"Код ошибки 5", "Код ошибки 5."},
        {"done.", "done."},
        {"(x)", "(x)"},
        {"", ""},
        {"a-", "a-"},
        {"a/", "a/."},
    };
    for (const auto& [message, text] : cases)
        EXPECT_EQ(ErrorBoxText(message), text);
}

}  // namespace
