// Start-up benchmark, two ways.
// Outside: the real VarloConsole, copied into a scratch folder whose settings file lists only a
// pseudo-terminal as COM1 (Detect=0), is started on the offscreen platform several times. The last
// step of its start-up sequence opens the port, and every opening empties the line's queues; the
// far end sees that flush on the line itself, as a packet of the pty master in packet mode. So the
// time from starting the process to that packet is the time to a console shown and ready, seen
// without any hook in the program. The peak memory comes from wait4 once the process is stopped.
// Inside: the same windows built through ConsoleApp in this process: the application object, the
// windows, the show until the first paint of a pane, then the close sequence and the freeing.
// With --mapped, on an X display: the console and a bare Qt window with a plain text edit are
// started by turns on the X platform, each timed from its start to the mapping of its first
// window, which the benchmark sees as an X client watching the screen's root window; the peak
// memory comes from wait4 as above.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ConsoleApp.h"
#include "ConsolePeer.h"
#include "PseudoTerminal.h"
#include "TempFolder.h"
#include "VarloConsoleMain.h"
#include "ui_VarloConsoleMain.h"

// Xlib defines names (Bool, Status) that Qt's headers use, so it comes after them.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = 10s;
// Long enough for the first paint after the start-up sequence, so the peak memory includes it.
constexpr auto kSettle = 500ms;

struct Launch {
    double readyMs = 0;
    long peakKb = 0;
};

void DrainPackets(int master) {
    char packet[256];
    while (read(master, packet, sizeof packet) > 0) {
    }
}

// Waits for the packet that tells of a flush of the line's queues. While no process has the
// line open, as between two runs, the master reads as hung up and poll returns at once, so
// that state is waited out in 1 ms steps rather than taken for the packet.
bool WaitForFlushPacket(int master) {
    const auto deadline = BenchClock::now() + kStartLimit;
    while (BenchClock::now() < deadline) {
        pollfd line{master, POLLIN | POLLPRI, 0};
        if (poll(&line, 1, 1) != 1)
            continue;
        char packet[256];
        const ssize_t got = read(master, packet, sizeof packet);
        if (got > 0 && (packet[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) != 0)
            return true;
        if (got <= 0)
            std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Lets the started program settle, ends it and gives its peak memory (KiB).
long SettleAndEnd(pid_t pid) {
    std::this_thread::sleep_for(kSettle);
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

// Starts the program on the given Qt platform, its output dropped.
pid_t StartOn(const char* platform, const std::string& executable) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    setenv("QT_QPA_PLATFORM", platform, 1);
    execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

std::optional<Launch> LaunchOnce(const std::string& executable, int master) {
    DrainPackets(master);
    const auto start = BenchClock::now();
    const pid_t pid = StartOn("offscreen", executable);
    const bool flushed = WaitForFlushPacket(master);
    const auto ready = BenchClock::now();
    const long peakKiB = SettleAndEnd(pid);
    if (!flushed)
        return std::nullopt;
    return Launch{Milliseconds(ready - start), peakKiB};
}

bool MeasureOutside(int runs) {
    PseudoTerminal line;
    int packetMode = 1;
    ioctl(line.Master(), TIOCPKT, &packetMode);
    TempFolder folder;
    const std::string executable = folder / "VarloConsole";
    std::filesystem::copy_file(VARLO_CONSOLE_PATH, executable);
    WriteBytes(folder / "VarloConsole.ini", SettingsWithOnlyPort(line.SlavePath()));

    std::printf("VarloConsole started %d times, %s\n", runs, MachineConditions().c_str());
    std::printf("%4s %14s %12s\n", "run", "ready ms", "peak MiB");
    std::vector<double> ready;
    std::vector<double> peak;
    for (int run = 1; run <= runs; ++run) {
        const std::optional<Launch> launch = LaunchOnce(executable, line.Master());
        if (!launch) {
            std::printf("%4d   did not take its port within %lld s\n", run,
                        static_cast<long long>(kStartLimit.count()));
            continue;
        }
        ready.push_back(launch->readyMs);
        peak.push_back(static_cast<double>(launch->peakKb) / 1024.0);
        std::printf("%4d %14.1f %12.1f\n", run, launch->readyMs, peak.back());
    }
    std::printf("median: ready %.1f ms, peak %.1f MiB\n", Median(ready), Median(peak));
    return static_cast<int>(ready.size()) == runs;
}

// Notes the first paint of the widget it watches.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* widget) { widget->installEventFilter(this); }
    std::optional<BenchClock::time_point> time;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !time)
            time = BenchClock::now();
        return false;
    }
};

bool MeasureInside(int argc, char** argv, int runs) {
    bool painted = true;
    std::printf("windows built in this process (ConsoleApp), %s\n", MachineConditions().c_str());
    const auto start = BenchClock::now();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutes();
    std::printf("application object: %.1f ms\n", Milliseconds(BenchClock::now() - start));
    std::printf("%4s %10s %12s %10s %10s\n", "run", "built ms", "painted ms", "close ms",
                "free ms");
    PseudoTerminal line;
    for (int run = 1; run <= runs; ++run) {
        TempFolder folder;
        WriteBytes(folder / "VarloConsole.ini", SettingsWithOnlyPort(line.SlavePath()));
        const auto begin = BenchClock::now();
        std::unique_ptr<ConsoleApp> console = MakeConsole(folder);
        const auto built = BenchClock::now();
        TVarloForm& form = console->VarloForm();
        FirstPaint paint(ConsolePeer(form).Form()->LDecTerminal->viewport());
        form.show();
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (paint.time || BenchClock::now() - begin > kStartLimit)
                loop.quit();
        });
        check.start(1);
        loop.exec();
        const auto closing = BenchClock::now();
        form.close();
        const auto closed = BenchClock::now();
        console.reset();
        const auto freed = BenchClock::now();
        std::printf("%4d %10.1f %12.1f %10.1f %10.1f\n", run, Milliseconds(built - begin),
                    paint.time ? Milliseconds(*paint.time - begin) : -1.0,
                    Milliseconds(closed - closing), Milliseconds(freed - closed));
        painted = painted && paint.time.has_value();
    }
    return painted;
}

// Waits for the first top-level window mapped on the screen; false after the start limit.
bool WaitForMap(Display* display) {
    const auto deadline = BenchClock::now() + kStartLimit;
    while (BenchClock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify)
                return true;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, 5);
    }
    return false;
}

std::optional<Launch> MapOnce(Display* display, const std::string& executable) {
    XSync(display, True);  // drops what earlier runs left
    const auto start = BenchClock::now();
    const pid_t pid = StartOn("xcb", executable);
    const bool mapped = WaitForMap(display);
    const auto ready = BenchClock::now();
    const long peakKiB = SettleAndEnd(pid);
    if (!mapped)
        return std::nullopt;
    return Launch{Milliseconds(ready - start), peakKiB};
}

bool MeasureMapped(int runs) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "startup_bench: --mapped needs an X display\n");
        return false;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    PseudoTerminal line;
    TempFolder folder;
    const std::string console = folder / "VarloConsole";
    std::filesystem::copy_file(VARLO_CONSOLE_PATH, console);
    WriteBytes(folder / "VarloConsole.ini",
               SettingsWithOnlyPort(line.SlavePath()) +
                   "[Form]\r\nTop=0\r\nLeft=0\r\nWidth=785\r\nHeight=578\r\n");

    std::printf("mapped on the X display, by turns, %s\n", MachineConditions().c_str());
    std::printf("%4s %14s %12s %14s %12s\n", "run", "bare map ms", "bare MiB", "console map ms",
                "console MiB");
    std::vector<double> bareMs, bareMiB, consoleMs, consoleMiB;
    bool all = true;
    for (int run = 1; run <= runs; ++run) {
        const std::optional<Launch> bare = MapOnce(display, BARE_WINDOW_PATH);
        const std::optional<Launch> ours = MapOnce(display, console);
        if (!bare || !ours) {
            std::printf("%4d   a window was not mapped within %lld s\n", run,
                        static_cast<long long>(kStartLimit.count()));
            all = false;
            continue;
        }
        bareMs.push_back(bare->readyMs);
        bareMiB.push_back(static_cast<double>(bare->peakKb) / 1024.0);
        consoleMs.push_back(ours->readyMs);
        consoleMiB.push_back(static_cast<double>(ours->peakKb) / 1024.0);
        std::printf("%4d %14.1f %12.1f %14.1f %12.1f\n", run, bareMs.back(), bareMiB.back(),
                    consoleMs.back(), consoleMiB.back());
    }
    std::printf(
        "median: bare %.1f ms %.1f MiB, console %.1f ms %.1f MiB: %.2f x time, %.2f x "
        "memory\n",
        Median(bareMs), Median(bareMiB), Median(consoleMs), Median(consoleMiB),
        Median(consoleMs) / Median(bareMs), Median(consoleMiB) / Median(bareMiB));
    XCloseDisplay(display);
    return all;
}

struct StartupOptions {
    int runs = 10;
    bool mapped = false;
};

StartupOptions ParseStartupOptions(int argc, char** argv) {
    StartupOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--mapped") {
            options.mapped = true;
        } else {
            std::fprintf(stderr, "usage: startup_bench [--runs N] [--mapped]\n");
            std::exit(2);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const StartupOptions options = ParseStartupOptions(argc, argv);
    const int runs = options.runs;
    if (options.mapped)
        return MeasureMapped(runs) ? 0 : 1;
    // The outside runs fork, so they come first, while this process has no threads yet.
    const bool started = MeasureOutside(runs);
    UseOffscreenPlatformByDefault();
    const bool shown = MeasureInside(argc, argv, runs);
    if (!started || !shown) {
        std::fprintf(stderr, "startup_bench: a console did not start or show\n");
        return 1;
    }
    return 0;
}
