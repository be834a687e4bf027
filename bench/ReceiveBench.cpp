// Receive benchmark: the console's real receive path (reader thread, hand-over, pane model, the
// console's own pane views, log on) fed through a pseudo-terminal by a paced writer at 11,520 and
// 92,160 bytes per second and flat out, side by side with the same console whose panes are drawn
// by the text-edit widgets they were before; then the display byte by byte, without batches,
// flat out, as the baseline. The display is watched from outside the console: a byte counts as
// displayed once the lower pane has been set after its receive record reached the log, which is
// the order in which the console shows a batch. The reads of the line are watched through the
// system's read(), which the benchmark wraps (LineReads.h).
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ByteByByteDisplay.h"
#include "CommPorts.h"
#include "ConsoleApp.h"
#include "ConsolePeer.h"
#include "LineReads.h"
#include "PaneView.h"
#include "PortMap.h"
#include "PseudoTerminal.h"
#include "StreamWriter.h"
#include "TempFolder.h"
#include "TextEditPane.h"
#include "VarloConsoleMain.h"
#include "ui_VarloConsoleMain.h"

namespace {

using namespace std::chrono_literals;

struct Options {
    std::chrono::seconds pacedLength{60};
    std::chrono::seconds flatOutLength{10};
    bool smoke = false;
    // For profiling: one run of the console at this rate (0 flat out), no baseline.
    std::optional<unsigned> only;
    // How often the paced rates run, each time the text-edit panes and then the pane views.
    int runs = 1;
    // The console window's outer size, as its settings file stores it.
    int width = 785;
    int height = 578;
    // Device pixels per logical one, as on a scaled screen (Qt's QT_SCALE_FACTOR).
    std::optional<double> scale;
    // "Писать трассу" ticked as well as "Писать Log".
    bool trace = false;
};

// Records when the lower pane was set and how many bytes it then showed: the log holds one
// three-byte record per byte displayed, written just before the lower pane is set.
class DisplayProbe {
public:
    struct Event {
        BenchClock::time_point time;
        uint64_t displayed = 0;
    };

    template <class Pane>
    DisplayProbe(Pane* lowerPane, std::string logFile) : logFile_(std::move(logFile)) {
        connection_ =
            QObject::connect(lowerPane, &Pane::textChanged, lowerPane, [this] { Note(); });
    }
    ~DisplayProbe() { QObject::disconnect(connection_); }
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    void Reset() { events_.clear(); }
    uint64_t Displayed() const { return events_.empty() ? 0 : events_.back().displayed; }
    const std::vector<Event>& Events() const { return events_; }

private:
    void Note() {
        struct stat log = {};
        if (stat(logFile_.c_str(), &log) != 0)
            return;
        const auto displayed = static_cast<uint64_t>(log.st_size) / 3;
        if (displayed > Displayed())
            events_.push_back({BenchClock::now(), displayed});
    }

    std::string logFile_;
    QMetaObject::Connection connection_;
    std::vector<Event> events_;
};

struct RunResult {
    std::string name;
    unsigned rate = 0;
    double seconds = 0;
    uint64_t written = 0;
    uint64_t lost = 0;
    uint64_t displayed = 0;
    size_t batches = 0;
    double throughput = 0;  // bytes per second
    std::string log;        // "equal", "prefix" (an abandoned run) or "DIFFERS"
    double p50 = 0, p99 = 0, max = 0;
    // How long bytes lay in the driver's queue before the console read them.
    double unreadP99 = 0, unreadMax = 0;
    double cpuPercent = 0;
    double writerLateMs = 0;
    bool realTimeWriter = false;

    bool Complete() const { return displayed == written; }
};

// Per-byte latency, from the write that put a byte on the line to the event that counted it
// (its display, or its read off the line). The n-th byte counted is the n-th written: lost
// bytes never reach the line. `counted` reads an event's count of bytes (a member pointer).
template <class Event, class Count>
std::vector<Weighted> Latencies(const std::vector<StreamWriter::Mark>& marks,
                                const std::vector<Event>& events, Count counted) {
    std::vector<Weighted> latencies;
    size_t mark = 1;
    uint64_t from = 0;
    for (const Event& event : events) {
        const uint64_t to = std::min<uint64_t>(std::invoke(counted, event), marks.back().written);
        while (from < to) {
            while (marks[mark].written <= from)
                ++mark;
            const uint64_t upTo = std::min(to, marks[mark].written);
            latencies.push_back({Milliseconds(event.time - marks[mark].time), upTo - from});
            from = upTo;
        }
    }
    return latencies;
}

std::string CompareLog(const std::string& logged, const std::string& expected) {
    if (logged == expected)
        return "equal";
    if (expected.compare(0, logged.size(), logged) == 0)
        return "prefix";
    return "DIFFERS";
}

// Serves the console until the writer is done and, with `drain`, every byte written has been
// displayed, or a generous time-out has passed.
void ServeUntilDone(const StreamWriter& writer, const DisplayProbe& probe, bool drain) {
    QEventLoop loop;
    QTimer check;
    std::optional<BenchClock::time_point> drainDeadline;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!writer.Finished())
            return;
        if (!drainDeadline)
            drainDeadline = BenchClock::now() + 30s;
        if (!drain || probe.Displayed() >= writer.Written() || BenchClock::now() > *drainDeadline)
            loop.quit();
    });
    // The check runs on the console's own GUI thread, whose time is measured: looked at often,
    // it would wake that thread more often than the display does.
    check.start(50);
    loop.exec();
}

RunResult Summarize(const StreamWriter& writer, const DisplayProbe& probe,
                    const std::vector<line_reads::Read>& reads, const std::string& logFile) {
    RunResult result;
    result.written = writer.Written();
    result.lost = writer.Lost();
    result.displayed = probe.Displayed();
    result.batches = probe.Events().size();
    if (!probe.Events().empty()) {
        const DisplayProbe::Event& last = probe.Events().back();
        result.throughput = static_cast<double>(last.displayed) /
                            std::chrono::duration<double>(last.time - writer.StartTime()).count();
    }
    result.log = CompareLog(ReadBytes(logFile), writer.ExpectedLog());
    const std::vector<Weighted> latencies =
        Latencies(writer.Marks(), probe.Events(), &DisplayProbe::Event::displayed);
    result.p50 = WeightedPercentile(latencies, 0.50);
    result.p99 = WeightedPercentile(latencies, 0.99);
    result.max = WeightedPercentile(latencies, 1.0);
    const std::vector<Weighted> unread = Latencies(writer.Marks(), reads, &line_reads::Read::taken);
    result.unreadP99 = WeightedPercentile(unread, 0.99);
    result.unreadMax = WeightedPercentile(unread, 1.0);
    result.writerLateMs = Milliseconds(writer.MaxLateness());
    result.realTimeWriter = writer.RealTime();
    return result;
}

// One stream through whichever display is running. With `drain`, the run lasts until every
// byte written has been displayed; without, it ends with the writer, and what is still queued
// is left to the caller.
RunResult RunStream(const std::string& name, const PseudoTerminal& line, unsigned rate,
                    std::chrono::seconds length, DisplayProbe& probe, const std::string& logFile,
                    bool drain) {
    std::filesystem::remove(logFile);
    probe.Reset();
    line_reads::Watch(line.SlavePath());
    const auto cpuAtStart = ProcessCpuTime();
    StreamWriter writer(line.Master(), rate, length);
    writer.Start();
    ServeUntilDone(writer, probe, drain);
    writer.Join();
    const auto runTime = BenchClock::now() - writer.StartTime();
    const auto cpu = ProcessCpuTime() - cpuAtStart - writer.CpuTime();

    RunResult result = Summarize(writer, probe, line_reads::Stop(), logFile);
    result.name = name;
    result.rate = rate;
    result.seconds = static_cast<double>(length.count());
    result.cpuPercent = 100.0 * std::chrono::duration<double>(cpu) / runTime;
    return result;
}

void PrintHeader() {
    std::printf("%-13s %6s %4s %9s %6s %9s %7s %9s %-7s %7s %7s %7s %8s %8s %6s %8s\n", "run",
                "rate", "secs", "written", "lost", "displayed", "batches", "B/s", "log", "p50 ms",
                "p99 ms", "max ms", "unread99", "unreadmx", "cpu %", "late ms");
}

void Print(const RunResult& r) {
    const std::string rate = r.rate == 0 ? "flat" : std::to_string(r.rate);
    const std::string late = r.rate == 0 ? "-" : std::to_string(std::lround(r.writerLateMs));
    std::printf(
        "%-13s %6s %4.0f %9llu %6llu %9llu %7zu %9.0f %-7s %7.2f %7.2f %7.2f %8.2f %8.2f %6.1f "
        "%8s%s\n",
        r.name.c_str(), rate.c_str(), r.seconds, static_cast<unsigned long long>(r.written),
        static_cast<unsigned long long>(r.lost), static_cast<unsigned long long>(r.displayed),
        r.batches, r.throughput, r.log.c_str(), r.p50, r.p99, r.max, r.unreadP99, r.unreadMax,
        r.cpuPercent, late.c_str(), r.realTimeWriter ? "" : " (writer not real-time)");
    std::fflush(stdout);
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke") {
            options.smoke = true;
            options.pacedLength = options.flatOutLength = 1s;
        } else if (arg == "--seconds" && i + 1 < argc) {
            options.pacedLength = std::chrono::seconds(std::stoi(argv[++i]));
        } else if (arg == "--only" && i + 1 < argc) {
            options.only = static_cast<unsigned>(std::stoul(argv[++i]));
        } else if (arg == "--flat-seconds" && i + 1 < argc) {
            options.flatOutLength = std::chrono::seconds(std::stoi(argv[++i]));
        } else if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--size" && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%dx%d", &options.width, &options.height) == 2) {
            ++i;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--scale" && i + 1 < argc) {
            options.scale = std::stod(argv[++i]);
        } else {
            std::fprintf(
                stderr,
                "usage: receive_bench [--seconds N] [--flat-seconds N] [--runs N] [--size WxH]\n"
                "                     [--scale RATIO] [--only RATE] [--trace] [--smoke]\n");
            std::exit(2);
        }
    }
    return options;
}

// The panes as they were drawn before: a text-edit widget laid over each of the console's pane
// views, which are hidden, and set from it at each change the way the console set its panes then.
// The hidden view's own work (its text and row starts) is the little the old run carries extra.
class TextEditPanes {
public:
    explicit TextEditPanes(Ui::VarloForm& form)
        : decimal_(Overlay(form.LDecTerminal)), lower_(Overlay(form.LHexTerminal)) {}
    QPlainTextEdit* Decimal() const { return decimal_; }
    QPlainTextEdit* Lower() const { return lower_; }

private:
    static QPlainTextEdit* Overlay(PaneView* view) {
        auto* edit = new QPlainTextEdit(view->parentWidget());
        edit->setGeometry(view->geometry());
        edit->setFont(view->font());
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setTabChangesFocus(true);
        PreparePane(edit);
        QObject::connect(view, &PaneView::textChanged, edit,
                         [view, edit] { SetEditText(edit, view->Shown()); });
        view->hide();
        edit->show();
        return edit;
    }

    QPlainTextEdit* decimal_;
    QPlainTextEdit* lower_;
};

// One console, shown at the benchmark's size on the line, with the panes of one kind.
class ConsoleUnderTest {
public:
    ConsoleUnderTest(const Options& options, const std::string& linePath, bool textEditPanes) {
        WriteBytes(folder_ / "VarloConsole.ini",
                   SettingsWithOnlyPort(linePath) +
                       "[Form]\r\nTop=0\r\nLeft=0\r\nWidth=" + std::to_string(options.width) +
                       "\r\nHeight=" + std::to_string(options.height) + "\r\n");
        console_ = MakeConsole(folder_);
        TVarloForm& form = console_->VarloForm();
        form.show();
        QApplication::processEvents();
        ConsolePeer(form).Form()->ChkBxLog->setChecked(true);
        ConsolePeer(form).Form()->NTrace->setChecked(options.trace);
        if (textEditPanes) {
            textEdits_.emplace(*ConsolePeer(form).Form());
            probe_.emplace(textEdits_->Lower(), LogFile());
        } else {
            probe_.emplace(ConsolePeer(form).Form()->LHexTerminal, LogFile());
        }
        QApplication::processEvents();
    }
    ~ConsoleUnderTest() {
        probe_.reset();
        console_->VarloForm().close();
    }

    std::string LogFile() const { return folder_ / "VarloConsole.log"; }
    TVarloForm& Form() const { return console_->VarloForm(); }
    DisplayProbe& Probe() { return *probe_; }
    const TextEditPanes& TextEdits() const { return *textEdits_; }

private:
    TempFolder folder_;
    std::unique_ptr<ConsoleApp> console_;
    std::optional<TextEditPanes> textEdits_;
    std::optional<DisplayProbe> probe_;
};

const char* DisplayName(bool textEditPanes) {
    return textEditPanes ? "text-edit" : "pane-view";
}

RunResult RunConsole(const Options& options, const PseudoTerminal& line, bool textEditPanes,
                     unsigned rate) {
    ConsoleUnderTest console(options, line.SlavePath(), textEditPanes);
    return RunStream(DisplayName(textEditPanes), line, rate,
                     rate == 0 ? options.flatOutLength : options.pacedLength, console.Probe(),
                     console.LogFile(), true);
}

RunResult RunByteByByte(const Options& options, const PseudoTerminal& line) {
    ConsoleUnderTest console(options, line.SlavePath(), true);
    // The baseline reads the line through a port of its own; the console lets go of it.
    ConsolePeer(console.Form()).Form()->ChkBxPortOpen->setChecked(false);
    console.Form().ChkBxPortOpenClick();
    PortMap ports;
    ports.Replace({{"COM1", line.SlavePath()}});
    TCommPort port(MakeSystemCommDevice(ports));
    port.SetBaudRate(115200);
    port.Open();
    RunResult baseline;
    {
        ByteByByteDisplay display(port, console.TextEdits().Decimal(), console.TextEdits().Lower(),
                                  console.LogFile());
        display.Start();
        baseline = RunStream("byte-by-byte", line, 0, options.flatOutLength, console.Probe(),
                             console.LogFile(), false);
        display.Stop();
    }
    port.Purge();
    return baseline;
}

// Medians over the runs of each display at each paced rate.
void PrintMedians(const std::vector<RunResult>& results) {
    std::map<std::pair<unsigned, std::string>, std::vector<const RunResult*>> groups;
    for (const RunResult& r : results)
        groups[{r.rate, r.name}].push_back(&r);
    std::printf("medians over the runs\n%-13s %6s %5s %9s %9s %7s %7s %8s %7s\n", "display", "rate",
                "runs", "lost", "B/s", "p50 ms", "p99 ms", "unreadmx", "cpu %");
    for (const auto& [key, runs] : groups) {
        std::vector<double> lost, throughput, p50, p99, unreadMax, cpu;
        for (const RunResult* r : runs) {
            lost.push_back(static_cast<double>(r->lost));
            throughput.push_back(r->throughput);
            p50.push_back(r->p50);
            p99.push_back(r->p99);
            unreadMax.push_back(r->unreadMax);
            cpu.push_back(r->cpuPercent);
        }
        const std::string rate = key.first == 0 ? "flat" : std::to_string(key.first);
        std::printf("%-13s %6s %5zu %9.0f %9.0f %7.2f %7.2f %8.2f %7.1f\n", key.second.c_str(),
                    rate.c_str(), runs.size(), Median(lost), Median(throughput), Median(p50),
                    Median(p99), Median(unreadMax), Median(cpu));
    }
}

// The figures are only worth reading when the harness saw what it should: every byte the
// real path was given shown and logged, and the baseline's log a prefix of what was sent.
bool HarnessWorked(const std::vector<RunResult>& fast, const RunResult& baseline) {
    bool worked = baseline.displayed > 0 && baseline.log != "DIFFERS";
    for (const RunResult& r : fast)
        worked = worked && r.Complete() && r.log == "equal";
    return worked;
}

// A screen that scales by `scale`: Qt's scale factor, and, on the offscreen platform, a screen
// that holds the window at its logical size. The offscreen screen is 800 × 800 device pixels;
// the window would shrink to fit it at a scale, and the figures would be a smaller window's.
void ScaleTheScreen(double scale, const Options& options, const TempFolder& folder) {
    setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    if (getenv("QT_QPA_PLATFORM") != nullptr)
        return;
    const auto side = [&](int logical) {
        return std::to_string(std::lround(logical * scale) + 200);
    };
    const std::string screens = folder / "screens.json";
    WriteBytes(screens, R"({"screens": [{"name": "scaled", "x": 0, "y": 0, "width": )" +
                            side(options.width) + R"(, "height": )" + side(options.height) +
                            R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    const TempFolder screenFolder;
    if (options.scale)
        ScaleTheScreen(*options.scale, options, screenFolder);
    UseOffscreenPlatformByDefault();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutes();
    PseudoTerminal line;

    std::printf("receive benchmark, %s platform, window %dx%d, scale %.2f, %s\n",
                QApplication::platformName().toUtf8().constData(), options.width, options.height,
                application.devicePixelRatio(), MachineConditions().c_str());
    PrintHeader();
    if (options.only) {
        Print(RunConsole(options, line, false, *options.only));
        return 0;
    }
    std::vector<RunResult> fast;
    std::vector<RunResult> all;
    for (int run = 0; run < options.runs; ++run) {
        for (const unsigned rate : {11520u, 92160u}) {
            for (const bool textEditPanes : {true, false}) {
                all.push_back(RunConsole(options, line, textEditPanes, rate));
                Print(all.back());
                if (!textEditPanes)
                    fast.push_back(all.back());
            }
        }
    }
    for (const bool textEditPanes : {true, false}) {
        all.push_back(RunConsole(options, line, textEditPanes, 0));
        Print(all.back());
        fast.push_back(all.back());
    }
    const RunResult baseline = RunByteByByte(options, line);
    Print(baseline);
    if (baseline.throughput > 0) {
        std::printf("flat-out throughput, pane views / byte-by-byte: %.0f x\n",
                    fast.back().throughput / baseline.throughput);
    }
    if (options.runs > 1)
        PrintMedians(all);
    std::printf("after the runs: %s\n", MachineConditions().c_str());

    if (!HarnessWorked(fast, baseline)) {
        std::fprintf(stderr, "receive_bench: the harness did not see what was sent\n");
        return 1;
    }
    return 0;
}
