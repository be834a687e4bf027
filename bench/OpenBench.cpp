// Open benchmark: what one opening and closing of a port costs, with many idle processes on the
// machine (a desktop has several hundred, a busy workstation a thousand and more), since the
// opening looks for other programs that hold the line. The port is a pseudo-terminal; the idle
// processes are children of the benchmark that wait, with nothing open but their standard
// streams, and end with it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CommPorts.h"
#include "IdleProcesses.h"
#include "PortMap.h"
#include "PosixPty.h"
#include "TempFolder.h"

namespace {

struct Options {
    int processes = 1000;
    int runs = 50;
    int descriptors = 0;  // of each idle process, beyond its standard streams
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--processes") {
            options.processes = value;
        } else if (name == "--descriptors") {
            options.descriptors = value;
        } else if (name == "--runs") {
            options.runs = std::max(1, value);
        }
    }
    return options;
}

struct Figures {
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
};

Figures TimeOpenings(TCommPort& port, int runs) {
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        const auto cpuStart = ThreadCpuTime();
        const auto start = BenchClock::now();
        port.Open();
        port.Close();
        figures.wallMs.push_back(Milliseconds(BenchClock::now() - start));
        figures.cpuMs.push_back(Milliseconds(ThreadCpuTime() - cpuStart));
    }
    return figures;
}

void Report(const char* what, const Figures& figures) {
    const auto [least, most] = std::minmax_element(figures.wallMs.begin(), figures.wallMs.end());
    std::printf("%-34s wall ms: min %7.2f  median %7.2f  max %7.2f   CPU ms median %7.2f\n", what,
                *least, Median(figures.wallMs), *most, Median(figures.cpuMs));
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    TempFolder folder;
    const PtyMaster pty = OpenPtyMaster();
    PortMap map;
    map.Replace({{"COM1", pty.slavePath}});
    // Lock files go to the scratch folder, never to the system's.
    auto device = MakeSystemCommDevice(map, HolderChecks{folder.path().string()});
    TCommPort port(device);
    port.SetPortName("COM1");

    std::printf("%s, %d runs of Open and Close on a pseudo-terminal\n", MachineConditions().c_str(),
                options.runs);
    Report("a few processes", TimeOpenings(port, options.runs));
    const IdleProcesses idle(options.processes, options.descriptors);
    const std::string withIdle = std::to_string(idle.Count()) + " idle processes, " +
                                 std::to_string(3 + options.descriptors) + " descriptors each";
    Report(withIdle.c_str(), TimeOpenings(port, options.runs));
    close(pty.fd);
    return 0;
}
