// The equipment search run from the console's menu over the ports of the settings file:
// simulated controllers (varlo-sim), a line on which nothing answers and a port whose
// device is missing. The report is compared line for line, line breaks included.
#include <sched.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "CommPorts.h"
#include "ConsoleFixture.h"
#include "ConsolePeer.h"
#include "LogFile.h"
#include "QtPrinters.h"
#include "SetU.h"
#include "SettingsText.h"
#include "UntSearch.h"

namespace {

using namespace std::chrono_literals;

QString Speed(int speed) {
    return QStringLiteral("     ") + QString::number(speed);
}

const QString kFound = QStringLiteral(" Нашли. Поиск ТРК: ");
const QString kNotFound = QStringLiteral(" Не найдено");
const QString kDone = QStringLiteral("Поиск завершен");

// The memo's text for the lines: each one ends with a line break.
QString Report(const QStringList& lines) {
    return lines.join(u'\n') + u'\n';
}

QStringList StatusBar(const TVarloForm& console) {
    QStringList texts;
    for (int i = 0; i < 5; ++i)
        texts << ConsolePeer(console).StatusPanel(i)->text();
    return texts;
}

// A controller the sim plays: the port it is registered as and its options.
struct Controller {
    std::string comName;
    QStringList options;
};

struct SearchCase {
    const char* name;
    std::vector<Controller> controllers{};
    bool silentCom1 = false;   // the fixture's line as COM1, on which nothing answers
    bool missingCom4 = false;  // COM4 listed with a device that does not exist
    QStringList report{};
};

void PrintTo(const SearchCase& row, std::ostream* out) {
    *out << row.name;
}

class SearchTest : public ConsoleFixture {
protected:
    // Lists the ports in the settings file, starts the controllers (which add their own
    // lines to it) and then the console.
    void StartWith(const std::vector<Controller>& controllers, bool silentCom1,
                   bool missingCom4 = false) {
        std::vector<std::pair<std::string, std::string>> ports;
        if (silentCom1)
            ports.emplace_back("COM1", pty_.SlavePath());
        if (missingCom4)
            ports.emplace_back("COM4", folder_ / "missing-device");
        WriteSettings(PortsSectionOf(ports));
        for (const Controller& controller : controllers)
            StartController(controller);
        Start();
    }

    void StartController(const Controller& controller) {
        auto& sim = sims_.emplace_back(std::make_unique<QProcess>());
        sim->setProgram(VARLO_SIM_PATH);
        sim->setArguments(QStringList{"--ini", QString::fromStdString(SettingsFile()), "--com",
                                      QString::fromStdString(controller.comName), "--no-detect",
                                      "--link",
                                      QString::fromStdString(folder_ / controller.comName)} +
                          controller.options);
        // Equipment answers within its few milliseconds whatever load the engineer's computer
        // carries, and the search gives a probe only 50 ms: the controller runs at real-time
        // priority where that is allowed (as root), so that the machine's load does not hold its
        // answers back. Elsewhere it runs as it is.
        sim->setChildProcessModifier([] {
            const sched_param priority{1};
            sched_setscheduler(0, SCHED_FIFO, &priority);
        });
        sim->start();
        // Ready once it has announced its line, which it does after registering it.
        while (!sim->canReadLine() && sim->waitForReadyRead(10000)) {
        }
        ASSERT_TRUE(sim->canReadLine())
            << "varlo-sim did not start: " << sim->readAllStandardError().toStdString();
    }

    // Runs the search from the menu; it returns when the search has ended.
    void Search() { Form().N2->trigger(); }

    QString Memo() const { return App().FrmSearch().ui_->Memo->toPlainText(); }

    // Plays the part while the search processes its window messages, once the report
    // holds the text.
    void OnceReportShows(const QString& text, std::function<void()> play) {
        QTimer::singleShot(0, &App().FrmSearch(), [this, text, play] {
            if (Memo().contains(text))
                play();
            else
                OnceReportShows(text, play);
        });
    }

    ~SearchTest() override {
        for (const auto& sim : sims_) {
            sim->terminate();
            sim->waitForFinished(10000);
        }
    }

    std::vector<std::unique_ptr<QProcess>> sims_;
};

class SearchCaseTest : public SearchTest, public testing::WithParamInterface<SearchCase> {};

TEST_P(SearchCaseTest, ReportsEveryPortSpeedAndDispenser) {
    const SearchCase& row = GetParam();
    StartWith(row.controllers, row.silentCom1, row.missingCom4);
    const size_t errorsBefore = errors_.size();
    App().FrmSearch().ui_->Memo->setPlainText("the report of an earlier search\n");

    Search();

    EXPECT_EQ(Memo(), Report(row.report));
    EXPECT_TRUE(App().FrmSearch().isVisible());
    EXPECT_EQ(errors_.size(), errorsBefore) << "the search shows no error";
    EXPECT_EQ(Form().LDecTerminal->toPlainText(), "") << "the replies went to the search alone";
}

INSTANTIATE_TEST_SUITE_P(
    Search, SearchCaseTest,
    testing::Values(
        // COM4 cannot be opened and leaves no line; the last pass at 4800 on COM3 gets no
        // answer, and its " Не найдено" joins the speed line, which the dispenser list left
        // without a line break before it.
        SearchCase{.name = "SilentAnsweringAndMissingPorts",
                   .controllers = {{"COM3", {"--speed", "9600", "--mask", "3"}}},
                   .silentCom1 = true,
                   .missingCom4 = true,
                   .report = {"COM1", Speed(115200), Speed(57600), Speed(38400), Speed(19200),
                              Speed(9600), Speed(4800), kNotFound, "COM3", Speed(115200),
                              Speed(57600), Speed(38400), Speed(19200), Speed(9600), kFound,
                              "Найдено: 1,2", Speed(4800) + kNotFound, kDone}},
        SearchCase{
            .name = "AllEightDispensers",
            .controllers = {{"COM1", {"--speed", "9600", "--mask", "255"}}},
            .report = {"COM1", Speed(115200), Speed(57600), Speed(38400), Speed(19200), Speed(9600),
                       kFound, "Найдено: 1,2,3,4,5,6,7,8", Speed(4800) + kNotFound, kDone}},
        // The second find follows the first dispenser list, which ended without a line
        // break, so it shares the line with its own list.
        SearchCase{.name = "AnswersAtTwoSpeeds",
                   .controllers = {{"COM1", {"--speed", "115200", "--speed", "57600"}}},
                   .report = {"COM1", Speed(115200), kFound, "Найдено: 1,2", Speed(57600),
                              kFound + "Найдено: 1,2", Speed(38400), Speed(19200), Speed(9600),
                              Speed(4800) + kNotFound, kDone}},
        SearchCase{.name = "AnswersTheProbeButNotTheQuery",
                   .controllers = {{"COM1", {"--speed", "9600", "--no-query-reply"}}},
                   .report = {"COM1", Speed(115200), Speed(57600), Speed(38400), Speed(19200),
                              Speed(9600), kFound, kNotFound, Speed(4800) + kNotFound, kDone}},
        // The complete reply of the last pass leaves the answer flag set: no " Не найдено".
        SearchCase{.name = "FoundOnlyAtTheLastSpeed",
                   .controllers = {{"COM1", {"--speed", "4800", "--mask", "5"}}},
                   .report = {"COM1", Speed(115200), Speed(57600), Speed(38400), Speed(19200),
                              Speed(9600), Speed(4800), kFound, "Найдено: 1,3", kDone}},
        SearchCase{.name = "EmptyPortList", .report = {kDone}}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST_F(SearchTest, GivesThePortBackAsItWasAndTouchesNothingElse) {
    StartWith({{"COM3", {"--speed", "9600"}}}, true, true);
    const std::string settings = ReadSettings();
    const QStringList status = StatusBar(Console());
    ASSERT_EQ(status, QStringList({"COM1", "38400", "N", "8", ""}));

    Search();

    // The last port searched, COM4, is missing: a send now must go where the status bar says.
    EXPECT_EQ(ConsolePeer(Console()).Port()->GetPortName(), "COM1");
    EXPECT_EQ(ConsolePeer(Console()).Port()->GetBaudRate(), 38400);
    EXPECT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
    EXPECT_TRUE(ConsolePeer(Console()).Reading());
    EXPECT_EQ(ReadSettings(), settings);
    EXPECT_EQ(StatusBar(Console()), status);
    EXPECT_TRUE(Form().ChkBxPortOpen->isChecked());
}

// With logging on, a send would leave its record among those of the probes.
TEST_F(SearchTest, ConsoleRefusesWhatWouldUseThePortWhileItRuns) {
    StartWith({}, true);
    Form().ChkBxLog->click();
    bool dialogShown = false;
    bool readingWhileSearching = true;
    OnceReportShows("COM1", [&] {
        readingWhileSearching = ConsolePeer(Console()).Reading();
        QTimer::singleShot(0, &App().SetF(), [&] {
            dialogShown = App().SetF().isVisible();
            App().SetF().reject();
        });
        Form().N1->trigger();
        Form().ETerminal->setEditText("7");
        Form().BTerminal->click();
        Form().N3->trigger();
        Form().ChkBxPortOpen->click();
        Form().N2->trigger();
    });

    Search();

    EXPECT_FALSE(readingWhileSearching);
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(Memo(), Report({"COM1", Speed(115200), Speed(57600), Speed(38400), Speed(19200),
                              Speed(9600), Speed(4800), kNotFound, kDone}))
        << "a second search would have started the report again";
    const uint8_t probe = 191;
    std::string sixProbes;
    for (int pass = 0; pass < 6; ++pass)
        sixProbes += SendRecord(&probe, 1);
    EXPECT_EQ(ReadBytes(LogFile()), sixProbes);
    EXPECT_TRUE(Form().ChkBxPortOpen->isChecked());
}

// A close during the search (the end of the desktop session) stops it where it is; the close
// sequence runs once the search has given the port back, and the program ends.
TEST_F(SearchTest, CloseStopsTheSearchAndThenEndsTheProgram) {
    StartWith({}, true);
    bool closedWhileSearching = true;
    OnceReportShows("COM1", [&] { closedWhileSearching = Console().close(); });

    Search();

    EXPECT_FALSE(closedWhileSearching) << "the close waits for the port";
    EXPECT_EQ(Memo(), Report({"COM1"}));
    EXPECT_EQ(programEnds_, 1);
    EXPECT_FALSE(Console().isVisible());
    EXPECT_EQ(ConsolePeer(Console()).Port(), nullptr);
    EXPECT_NE(ReadSettings().find("[Form]"), std::string::npos);
}

// A close that waited for the search and then failed is done with: a later search does
// not close the console when it ends.
TEST_F(SearchTest, CloseThatFailedAfterTheSearchIsNotRepeatedByTheNext) {
    StartWith({}, true);
    OnceReportShows("COM1", [&] {
        // A folder where the settings file's replacement would go makes every write fail.
        std::filesystem::remove(SettingsFile());
        std::filesystem::create_directory(SettingsFile());
        Console().close();
    });
    Search();
    ASSERT_TRUE(Console().isVisible());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], QString::fromStdString("Unable to write to " + SettingsFile()) + ".");
    std::filesystem::remove(SettingsFile());

    Search();

    EXPECT_TRUE(Console().isVisible());
    EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(SearchTest, EveryProbeAndQueryIsLoggedAndReadingIsAsBeforeAfterwards) {
    StartWith({{"COM1", {"--speed", "9600"}}}, false);
    Form().ChkBxLog->click();
    Form().ChkBxPortOpen->click();
    ASSERT_FALSE(ConsolePeer(Console()).Reading());
    OnceReportShows("COM1", [&] { QTest::keyClick(App().FrmSearch().ui_->Memo, Qt::Key_Escape); });

    Search();

    EXPECT_FALSE(App().FrmSearch().isVisible()) << "Esc in the report hid the window";
    EXPECT_TRUE(Memo().endsWith(kDone + u'\n')) << "the hidden search went on to its end";

    const uint8_t probe = 191;
    const uint8_t query = 148;
    const std::string probeRecord = SendRecord(&probe, 1);
    EXPECT_EQ(ReadBytes(LogFile()), probeRecord + probeRecord + probeRecord + probeRecord +
                                        probeRecord + SendRecord(&query, 1) + probeRecord);
    EXPECT_FALSE(ConsolePeer(Console()).Reading()) << "the port box had switched reading off";
    EXPECT_FALSE(Form().ChkBxPortOpen->isChecked()) << "the box is left as it was";
    EXPECT_FALSE(ConsolePeer(Console()).Port()->IsOpen());
}

// A pass whose port cannot be opened reads nothing, so the answer of the last read, the
// complete dispenser reply on COM1, still stands at the end of COM2: no " Не найдено", and
// the port's closing line break makes an empty line.
TEST_F(SearchTest, PassesThatCannotOpenLeaveTheLastAnswerStanding) {
    const std::string com2 = folder_ / "com2";
    pty_.LinkAs(com2);
    WriteSettings(PortsSectionOf({{"COM2", com2}}));
    StartController({"COM1", {"--speed", "4800"}});
    Start();
    OnceReportShows("COM2", [&] { std::filesystem::remove(com2); });

    Search();

    EXPECT_EQ(Memo(),
              Report({"COM1", Speed(115200), Speed(57600), Speed(38400), Speed(19200), Speed(9600),
                      Speed(4800), kFound, "Найдено: 1,2", "COM2", Speed(115200), Speed(57600),
                      Speed(38400), Speed(19200), Speed(9600), Speed(4800), "", kDone}));
}

// A device that answers every byte with another one: the probe gets an answer, but not the
// controller's, so nothing is found, and the answer flag leaves the port without " Не найдено".
TEST_F(SearchTest, AnswerOtherThanTheProbeByteIsNoController) {
    StartWith({}, true);
    std::jthread device([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (pty_.ReadMaster(1, 10ms).empty())
                continue;
            try {
                pty_.WriteMaster({0x55});
            } catch (const std::runtime_error&) {
                // The port closed between the probe and the answer: nobody hears it.
            }
        }
    });

    Search();

    EXPECT_EQ(Memo(), Report({"COM1", Speed(115200), Speed(57600), Speed(38400), Speed(19200),
                              Speed(9600), Speed(4800), "", kDone}));
}

}  // namespace
