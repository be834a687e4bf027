// The equipment search: probes every installed port at six speeds for a site
// controller that answers, asks it for its dispensers, and writes a running
// report. The port ends on the name and speed it had, open or closed as before.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TCommPort;

// Where the report goes: the search window's memo in the program.
class SearchReport {
public:
    virtual ~SearchReport() = default;
    // Appends the line and a line break, or a line break and the line when the
    // text does not end with a line break.
    virtual void AddLine(const QString& line) = 0;
    // Appends the piece at the very end, without a line break.
    virtual void AppendText(const QString& piece) = 0;
    // Lets the window draw the report and the console handle its messages; false when the search
    // is to stop there, as when the console is closing.
    virtual bool ProcessMessages() = 0;
};

// Told of each write of the search once the port has taken the bytes: the console logs them.
using SentBytes = std::function<void(const uint8_t* bytes, size_t count)>;

// The speeds of the passes, fastest first.
inline constexpr int32_t kSearchSpeeds[] = {115200, 57600, 38400, 19200, 9600, 4800};

// Runs the whole search over `portNames`, first to last, unless the report's processing of
// messages stops it. Failures never leave it: a port that fails is skipped, a pass that fails
// counts as not answered. `pause` waits the given milliseconds.
void RunEquipmentSearch(TCommPort& port, const std::vector<std::string>& portNames,
                        SearchReport& report, const std::function<void(int)>& pause,
                        const SentBytes& sent);

// The report's last line, also for a search that has no port to search with.
void ReportSearchDone(SearchReport& report);
