// The trace of the line: one line per send and per burst of received bytes, in the order they
// crossed the line, each stamped with the local time to the millisecond and the time since the
// line before it, so that "the controller answered 180 ms late" can be read off the file. The log
// keeps the bytes exactly but no time; the trace is kept beside it, and varlo-sim can play the
// equipment it recorded.
//
//   2026-12-18 14:02:11.041 +0.000 line COM1 38400
//   2026-12-18 14:02:11.123 +0.082 send BF = 191
//   2026-12-18 14:02:11.303 +0.180 recv BF = 191
//   2026-12-18 14:02:13.950 +2.647 send 94 00 = 148,0
//   2026-12-18 14:02:13.962 +0.012 recv 94 03 00 00 00 00 = 148,3,0,0,0,0
//
// The gap comes from a steady clock, so a change of the wall clock never makes it wrong. The
// first line a run writes has no line before it in that run: its gap is 0.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The wall-clock time of a line as the engineer's clock shows it.
struct TraceStamp {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The local time of the instant, in the system's time zone.
TraceStamp LocalStamp(std::chrono::system_clock::time_point at);

enum class TraceEvent { Line, Sent, Received };

// "send", "recv", "line": the word a trace line names its event by.
std::string_view TraceWord(TraceEvent event);
// The event that a word names; nothing for any other word.
std::optional<TraceEvent> TraceEventNamed(std::string_view word);

// Bursts up to this long also show their bytes in decimal, the form commands are typed in; a
// longer burst is a stream, read in hexadecimal.
inline constexpr size_t kTraceDecimalBytes = 16;

// One line of the trace for bytes sent or received, with its line end ("\r\n", as the settings
// file has it, so that any viewer on either system shows lines).
std::string TraceBytesLine(const TraceStamp& stamp, std::chrono::milliseconds gap, TraceEvent event,
                           const uint8_t* bytes, size_t count);
// The line that says on which port and at which speed the bytes that follow crossed the line.
std::string TraceLineLine(const TraceStamp& stamp, std::chrono::milliseconds gap,
                          std::string_view portName, uint32_t baudRate);

// The executable's path with the extension of its file-name part replaced by ".trace", as the
// log takes ".log".
std::string TraceFileName(const std::string& executablePath);

// The trace of one running console: appends each line whole, as the log appends its records;
// a line that cannot be written is reported once through the log's failure handler and
// nothing else stops.
class TraceWriter {
public:
    using Clock = std::chrono::steady_clock;

    explicit TraceWriter(std::string fileName);

    void Bytes(TraceEvent event, const uint8_t* bytes, size_t count, const TraceStamp& stamp,
               Clock::time_point at);
    void Line(std::string_view portName, uint32_t baudRate, const TraceStamp& stamp,
              Clock::time_point at);

private:
    std::chrono::milliseconds GapTo(Clock::time_point at);

    std::string fileName_;
    std::optional<std::chrono::milliseconds> last_;  // on the steady clock
};
