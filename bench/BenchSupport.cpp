#include "BenchSupport.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AppPaths.h"
#include "ConsoleApp.h"
#include "ConsoleSettings.h"
#include "ErrorBox.h"
#include "TempFolder.h"

double Milliseconds(BenchClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::string SettingsWithOnlyPort(const std::string& devicePath) {
    return "[Ports]\r\nDetect=0\r\nCOM1=" + devicePath + "\r\n[" + settings_keys::kSection +
           "]\r\n" + settings_keys::kPortName.written + "=COM1\r\n" +
           settings_keys::kBaudRate.written + "=115200\r\n";
}

std::unique_ptr<ConsoleApp> MakeConsole(const TempFolder& folder) {
    std::filesystem::create_directories(folder / "sys/class/tty");
    std::filesystem::create_directories(folder / "dev");
    // A modal box would stop the run; the figures are worthless after an error anyway.
    SetErrorBoxSink([](const QString&, const QString& text) {
        std::fprintf(stderr, "console error: %s\n", text.toUtf8().constData());
    });
    std::filesystem::create_directories(folder / "lock");
    const ConsoleSetup setup{AppPathsFor(folder / "VarloConsole", folder / "config"),
                             folder / "sys", folder / "dev", HolderChecks{folder / "lock"}};
    return std::make_unique<ConsoleApp>(setup);
}

void UseOffscreenPlatformByDefault() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

namespace {

std::chrono::nanoseconds CpuTimeOf(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto toNanos = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return toNanos(usage.ru_utime) + toNanos(usage.ru_stime);
}

}  // namespace

std::chrono::nanoseconds ProcessCpuTime() {
    return CpuTimeOf(RUSAGE_SELF);
}

std::chrono::nanoseconds ThreadCpuTime() {
    return CpuTimeOf(RUSAGE_THREAD);
}

std::string MachineConditions() {
    std::ifstream loadavg("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    loadavg >> one >> five >> fifteen;
    char text[96];
    std::snprintf(text, sizeof text, "%ld cores, load %.2f %.2f %.2f",
                  sysconf(_SC_NPROCESSORS_ONLN), one, five, fifteen);
    return text;
}

double WeightedPercentile(std::vector<Weighted> observations, double fraction) {
    std::sort(observations.begin(), observations.end(),
              [](const Weighted& a, const Weighted& b) { return a.value < b.value; });
    uint64_t total = 0;
    for (const Weighted& o : observations)
        total += o.weight;
    const double wanted = fraction * static_cast<double>(total);
    uint64_t seen = 0;
    for (const Weighted& o : observations) {
        seen += o.weight;
        if (static_cast<double>(seen) >= wanted)
            return o.value;
    }
    return 0;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
