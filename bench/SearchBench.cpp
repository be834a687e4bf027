// Search benchmark: the equipment search over one silent port (a pseudo-terminal nobody answers
// on), timed against the sum of the pauses and read time-outs it is made of: 100 ms before the
// port, then for each of the six speeds a 50 ms pause after closing and the probe's read of one
// byte, 50 ms plus two character times (at least 1 ms each) for the byte.
#include <QString>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "CommPorts.h"
#include "EquipmentSearch.h"
#include "PortMap.h"
#include "PseudoTerminal.h"

namespace {

class RecordedReport : public SearchReport {
public:
    void AddLine(const QString& line) override {
        if (text_.isEmpty() || text_.endsWith(u'\n')) {
            text_ += line + u'\n';
        } else {
            text_ += u'\n' + line;
        }
    }
    void AppendText(const QString& piece) override { text_ += piece; }
    bool ProcessMessages() override { return true; }

    const QString& Text() const { return text_; }

private:
    QString text_;
};

// The read time-out of the probe at a speed, as the port object sets it for one byte.
int ProbeReadTimeoutMs(int32_t speed) {
    const int charTime = std::max(1, 10000 / speed);
    return 50 + 2 * charTime;
}

// What the search waits by design on one silent port: its pauses and its read time-outs.
int PlannedWaitMs() {
    int total = 100;
    for (const int32_t speed : kSearchSpeeds)
        total += 50 + ProbeReadTimeoutMs(speed);
    return total;
}

int RunsFrom(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--runs")
        return std::max(1, std::stoi(argv[2]));
    if (argc == 1)
        return 5;
    std::fprintf(stderr, "usage: search_bench [--runs N]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = RunsFrom(argc, argv);
    PseudoTerminal line;
    PortMap ports;
    ports.Replace({{"COM1", line.SlavePath()}});
    TCommPort port(MakeSystemCommDevice(ports));

    const int planned = PlannedWaitMs();
    std::printf("search benchmark, one silent port, %s\n", MachineConditions().c_str());
    std::printf("pauses and time-outs by design: %d ms\n", planned);
    std::printf("%4s %10s %10s %10s %8s\n", "run", "total ms", "paused ms", "port ms", "over %");
    std::vector<double> totals;
    bool reported = true;
    for (int run = 1; run <= runs; ++run) {
        BenchClock::duration paused{};
        auto pause = [&paused](int ms) {
            const auto start = BenchClock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            paused += BenchClock::now() - start;
        };
        RecordedReport report;
        const auto start = BenchClock::now();
        RunEquipmentSearch(port, {"COM1"}, report, pause, [](const uint8_t*, size_t) {});
        const double total = Milliseconds(BenchClock::now() - start);
        totals.push_back(total);
        std::printf("%4d %10.1f %10.1f %10.1f %8.1f\n", run, total, Milliseconds(paused),
                    total - Milliseconds(paused), 100.0 * (total - planned) / planned);
        reported =
            reported && report.Text().endsWith(QStringLiteral("\n Не найдено\nПоиск завершен\n"));
    }
    const double median = Median(totals);
    std::printf("median %.1f ms, %.1f %% over the %d ms by design\n", median,
                100.0 * (median - planned) / planned, planned);
    if (!reported) {
        std::fprintf(stderr, "search_bench: the search did not report a silent port\n");
        return 1;
    }
    return 0;
}
