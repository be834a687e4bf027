// What the benchmarks share: the machine's conditions, a console started the way the program
// entry starts it, and weighted percentiles. Scratch folders (TempFolder) and CPU time
// (CpuTime.h) are the tests'.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CpuTime.h"

class ConsoleApp;
class TempFolder;

using BenchClock = std::chrono::steady_clock;

double Milliseconds(BenchClock::duration duration);

// A settings file that lists only the given device as COM1 and looks for no other port.
std::string SettingsWithOnlyPort(const std::string& devicePath);

// The windows of the program in a folder of their own (ConsoleSetupIn), error boxes printed.
std::unique_ptr<ConsoleApp> MakeConsole(const TempFolder& folder);

// The benchmarks run the windows on the offscreen platform unless told otherwise.
void UseOffscreenPlatformByDefault();

// "2 cores, load 3.10 2.95 2.40": the conditions a figure was taken under.
std::string MachineConditions();

// A value that stands for `weight` equal observations.
struct Weighted {
    double value = 0;
    uint64_t weight = 0;
};

// The value below which `fraction` of the total weight lies; 0 for no observations.
double WeightedPercentile(std::vector<Weighted> observations, double fraction);
double Median(std::vector<double> values);
