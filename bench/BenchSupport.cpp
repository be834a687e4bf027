/*
 * Prepares a benchmark's surroundings and condenses its samples into figures. The platform default
 * must be set before the QApplication is constructed, because Qt reads that variable there. The
 * two statistics take their samples by value and sort the copy, so the caller's order is kept.
 */
#include "BenchSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "ConsoleApp.h"
#include "ConsoleInFolder.h"
#include "ConsoleSettings.h"
#include "ErrorBox.h"
#include "SettingsText.h"
#include "TempFolder.h"

double Milliseconds(BenchClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::string SettingsWithOnlyPort(const std::string& devicePath) {
    return PortsSectionOf({{"COM1", devicePath}}) + "[" + settings_keys::kSection + "]\r\n" +
           settings_keys::kPortName.written + "=COM1\r\n" + settings_keys::kBaudRate.written +
           "=115200\r\n";
}

std::unique_ptr<ConsoleApp> MakeConsole(const TempFolder& folder) {
    // A modal box would stop the run; the figures are worthless after an error anyway.
    SetErrorBoxSink([](const QString&, const QString& text) {
        std::fprintf(stderr, "console error: %s\n", text.toUtf8().constData());
    });
    // The error sink is already in place here, so errors during construction are printed too.
    return std::make_unique<ConsoleApp>(ConsoleSetupIn(folder.path()));
}

void UseOffscreenPlatformByDefault() {
    // The final 0 keeps a value already in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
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

// Walks up the sorted values until the running weight reaches the wanted share. Values 1 and 9
// with weights 3 and 1: fraction 0.5 wants 2 and gives 1, fraction 0.99 wants 3.96 and gives 9.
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
    // An even count yields the upper middle value: 1, 2, 3, 4 gives 3.
    return values[values.size() / 2];
}
