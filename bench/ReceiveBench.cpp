// Receive benchmark: the console's real receive path (reader thread, hand-over, pane model, the
// console's own widgets on the offscreen platform, log on) fed through a pseudo-terminal by a
// paced writer at 11,520 and 92,160 bytes per second and flat out; then the byte-by-byte display
// of the first design, flat out, as the baseline. Everything is watched from outside the console:
// a byte counts as displayed once the lower pane has been set after its receive record reached
// the log, which is the order in which the console shows a batch.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ByteByByteDisplay.h"
#include "CommPorts.h"
#include "ConsoleApp.h"
#include "PortMap.h"
#include "PseudoTerminal.h"
#include "StreamWriter.h"
#include "TempFolder.h"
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
};

// Records when the lower pane was set and how many bytes it then showed: the log holds one
// three-byte record per byte displayed, written just before the lower pane is set.
class DisplayProbe {
public:
    struct Event {
        BenchClock::time_point time;
        uint64_t displayed = 0;
    };

    DisplayProbe(QPlainTextEdit* lowerPane, std::string logFile) : logFile_(std::move(logFile)) {
        connection_ = QObject::connect(lowerPane, &QPlainTextEdit::textChanged, lowerPane,
                                       [this] { Note(); });
    }
    ~DisplayProbe() { QObject::disconnect(connection_); }
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    void Reset() { events_.clear(); }
    uint64_t Displayed() const { return events_.empty() ? 0 : events_.back().displayed; }
    const std::vector<Event>& Events() const { return events_; }

private:
    void Note() {
        struct stat log {};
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
    double cpuPercent = 0;
    double writerLateMs = 0;
    bool realTimeWriter = false;

    bool Complete() const { return displayed == written; }
};

// Per-byte latency, from the write that put a byte on the line to the display of its batch.
// The n-th byte displayed is the n-th written: lost bytes never reach the line.
std::vector<Weighted> Latencies(const std::vector<StreamWriter::Mark>& marks,
                                const std::vector<DisplayProbe::Event>& events) {
    std::vector<Weighted> latencies;
    size_t mark = 1;
    uint64_t from = 0;
    for (const DisplayProbe::Event& event : events) {
        const uint64_t to = std::min(event.displayed, marks.back().written);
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
    check.start(5);
    loop.exec();
}

RunResult Summarize(const StreamWriter& writer, const DisplayProbe& probe,
                    const std::string& logFile) {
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
    const std::vector<Weighted> latencies = Latencies(writer.Marks(), probe.Events());
    result.p50 = WeightedPercentile(latencies, 0.50);
    result.p99 = WeightedPercentile(latencies, 0.99);
    result.max = WeightedPercentile(latencies, 1.0);
    result.writerLateMs = Milliseconds(writer.MaxLateness());
    result.realTimeWriter = writer.RealTime();
    return result;
}

// One stream through whichever display is running. With `drain`, the run lasts until every
// byte written has been displayed; without, it ends with the writer, and what is still queued
// is left to the caller.
RunResult RunStream(const std::string& name, int master, unsigned rate, std::chrono::seconds length,
                    DisplayProbe& probe, const std::string& logFile, bool drain) {
    std::filesystem::remove(logFile);
    probe.Reset();
    const auto cpuAtStart = ProcessCpuTime();
    StreamWriter writer(master, rate, length);
    writer.Start();
    ServeUntilDone(writer, probe, drain);
    writer.Join();
    const auto runTime = BenchClock::now() - writer.StartTime();
    const auto cpu = ProcessCpuTime() - cpuAtStart - writer.CpuTime();

    RunResult result = Summarize(writer, probe, logFile);
    result.name = name;
    result.rate = rate;
    result.seconds = static_cast<double>(length.count());
    result.cpuPercent = 100.0 * std::chrono::duration<double>(cpu) / runTime;
    return result;
}

void PrintHeader() {
    std::printf("%-13s %6s %4s %9s %6s %9s %7s %9s %-7s %7s %7s %7s %6s %8s\n", "run", "rate",
                "secs", "written", "lost", "displayed", "batches", "B/s", "log", "p50 ms", "p99 ms",
                "max ms", "cpu %", "late ms");
}

void Print(const RunResult& r) {
    const std::string rate = r.rate == 0 ? "flat" : std::to_string(r.rate);
    const std::string late = r.rate == 0 ? "-" : std::to_string(std::lround(r.writerLateMs));
    std::printf("%-13s %6s %4.0f %9llu %6llu %9llu %7zu %9.0f %-7s %7.2f %7.2f %7.2f %6.1f %8s%s\n",
                r.name.c_str(), rate.c_str(), r.seconds, static_cast<unsigned long long>(r.written),
                static_cast<unsigned long long>(r.lost),
                static_cast<unsigned long long>(r.displayed), r.batches, r.throughput,
                r.log.c_str(), r.p50, r.p99, r.max, r.cpuPercent, late.c_str(),
                r.realTimeWriter ? "" : " (writer not real-time)");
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
        } else {
            std::fprintf(
                stderr,
                "usage: receive_bench [--seconds N] [--flat-seconds N] [--only RATE] [--smoke]\n");
            std::exit(2);
        }
    }
    return options;
}

// The figures are only worth reading when the harness saw what it should: every byte the
// real path was given shown and logged, and the baseline's log a prefix of what was sent.
bool HarnessWorked(const std::vector<RunResult>& fast, const RunResult& baseline) {
    bool worked = baseline.displayed > 0 && baseline.log != "DIFFERS";
    for (const RunResult& r : fast)
        worked = worked && r.Complete() && r.log == "equal";
    return worked;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    UseOffscreenPlatformByDefault();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutes();

    PseudoTerminal line;
    TempFolder folder;
    WriteBytes(folder / "VarloConsole.ini", SettingsWithOnlyPort(line.SlavePath()));
    const std::string logFile = folder / "VarloConsole.log";
    const std::unique_ptr<ConsoleApp> console = MakeConsole(folder);
    TVarloForm& form = console->VarloForm();
    form.show();
    QApplication::processEvents();
    form.Form()->ChkBxLog->setChecked(true);
    DisplayProbe probe(form.Form()->LHexTerminal, logFile);

    std::printf("receive benchmark, %s\n", MachineConditions().c_str());
    PrintHeader();
    std::vector<RunResult> fast;
    const std::vector<unsigned> rates = options.only ? std::vector<unsigned>{*options.only}
                                                     : std::vector<unsigned>{11520, 92160, 0};
    for (const unsigned rate : rates) {
        form.BtnClearClick();
        fast.push_back(RunStream("console", line.Master(), rate,
                                 rate == 0 ? options.flatOutLength : options.pacedLength, probe,
                                 logFile, true));
        Print(fast.back());
    }
    if (options.only)
        return 0;

    // The baseline reads the line through a port of its own; the console lets go of it.
    form.Form()->ChkBxPortOpen->setChecked(false);
    form.ChkBxPortOpenClick();
    form.BtnClearClick();
    PortMap ports;
    ports.Replace({{"COM1", line.SlavePath()}});
    TCommPort port(MakeSystemCommDevice(ports));
    port.SetBaudRate(115200);
    port.Open();
    RunResult baseline;
    {
        ByteByByteDisplay display(port, form.Form()->LDecTerminal, form.Form()->LHexTerminal,
                                  logFile);
        display.Start();
        baseline = RunStream("byte-by-byte", line.Master(), 0, options.flatOutLength, probe,
                             logFile, false);
        display.Stop();
    }
    port.Purge();
    Print(baseline);
    if (baseline.throughput > 0) {
        std::printf("flat-out throughput, console / byte-by-byte: %.0f x\n",
                    fast.back().throughput / baseline.throughput);
    }
    std::printf("after the runs: %s\n", MachineConditions().c_str());

    if (!HarnessWorked(fast, baseline)) {
        std::fprintf(stderr, "receive_bench: the harness did not see what was sent\n");
        return 1;
    }
    return 0;
}
