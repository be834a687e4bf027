/*
 * Formats trace lines and appends them to a file. Each writer call first works out the gap since
 * the writer's previous call, then joins stamp, gap, event word and payload into one string and
 * hands it over in a single append. The only state is the instant of the last call, which moves on
 * even when the append fails. It has no lock, so calls on one writer must not overlap, and they
 * should come in time order.
 */
#include "TraceRecord.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

#include "LogFile.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

struct EventWord {
    TraceEvent event;
    std::string_view word;
};

// Read in both directions, so the word written for an event is also the one recognised. An event
// without a row here gets an empty word in its line.
constexpr std::array<EventWord, 3> kEventWords = {{
    {TraceEvent::Line, "line"},
    {TraceEvent::Sent, "send"},
    {TraceEvent::Received, "recv"},
}};

// "2026-12-18 14:02:11.123 +0.180 ": the stamp and the gap in seconds, to the millisecond.
std::string Head(const TraceStamp& stamp, std::chrono::milliseconds gap, TraceEvent event) {
    // A negative gap counts as 0, since -50 would otherwise print as "+0.-50". The division splits
    // the rest: 2647 becomes "+2.647".
    const long long ms = gap.count() < 0 ? 0 : gap.count();
    char text[64];
    // snprintf returns the length the whole text needs, even if it was cut, so that must stay
    // below 64 for the string to be taken from inside the buffer. A stamp with a four-digit year
    // takes 23 characters and the longest possible gap, with its blanks, 23 more.
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d +%lld.%03lld ",
                      stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second,
                      stamp.millisecond, ms / 1000, ms % 1000);
    std::string head(text, static_cast<size_t>(length));
    head += TraceWord(event);
    return head;
}

}  // namespace

TraceStamp LocalStamp(std::chrono::system_clock::time_point at) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
    std::tm local{};
    // The reentrant forms: the C library's own buffer is shared with every other thread.
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // Flooring both, with the same whole second as above, keeps the result within 0 to 999 even
    // before 1970: 1 ms before the epoch is second -1 and millisecond 999.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(at) -
                    std::chrono::floor<std::chrono::seconds>(at);
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(ms.count())};
}

std::string_view TraceWord(TraceEvent event) {
    for (const EventWord& known : kEventWords) {
        if (known.event == event)
            return known.word;
    }
    return {};
}

std::optional<TraceEvent> TraceEventNamed(std::string_view word) {
    for (const EventWord& known : kEventWords) {
        if (known.word == word)
            return known.event;
    }
    return std::nullopt;
}

std::string TraceBytesLine(const TraceStamp& stamp, std::chrono::milliseconds gap, TraceEvent event,
                           const uint8_t* bytes, size_t count) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string line = Head(stamp, gap, event);
    line.reserve(line.size() + count * 3 + 2);
    for (size_t i = 0; i < count; ++i) {
        line += ' ';
        line += kHexDigits[bytes[i] >> 4];
        line += kHexDigits[bytes[i] & 0x0F];
    }
    // Sixteen bytes still get the decimal form, seventeen do not. With no bytes the " =" is left
    // out too, so the line ends after the event word.
    if (count > 0 && count <= kTraceDecimalBytes) {
        line += " =";
        for (size_t i = 0; i < count; ++i) {
            line += i == 0 ? ' ' : ',';
            line += std::to_string(bytes[i]);
        }
    }
    line += kLineEnd;
    return line;
}

std::string TraceLineLine(const TraceStamp& stamp, std::chrono::milliseconds gap,
                          std::string_view portName, uint32_t baudRate) {
    std::string line = Head(stamp, gap, TraceEvent::Line);
    line += ' ';
    line += portName;
    line += ' ';
    line += std::to_string(baudRate);
    line += kLineEnd;
    return line;
}

std::string TraceFileName(const std::string& executablePath) {
    return WithExtension(executablePath, ".trace");
}

TraceWriter::TraceWriter(std::string fileName) : fileName_(std::move(fileName)) {}

void TraceWriter::Bytes(TraceEvent event, const uint8_t* bytes, size_t count,
                        const TraceStamp& stamp, Clock::time_point at) {
    // GapTo moves the writer's last instant on, so it must run exactly once per line; a second
    // call would make the next gap too short.
    AppendOrTell(fileName_, TraceBytesLine(stamp, GapTo(at), event, bytes, count));
}

void TraceWriter::Line(std::string_view portName, uint32_t baudRate, const TraceStamp& stamp,
                       Clock::time_point at) {
    AppendOrTell(fileName_, TraceLineLine(stamp, GapTo(at), portName, baudRate));
}

// Both ends are taken to the millisecond before they are subtracted, so that the gaps of a file
// add up to the time between its lines, with no rounding that grows line by line.
std::chrono::milliseconds TraceWriter::GapTo(Clock::time_point at) {
    // Instants of 10.6, 12.2 and 13.9 ms become 10, 12 and 13: the gaps 2 and 1 add up to 3, the
    // distance from first to last.
    const auto now = std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch());
    const auto gap = last_ ? now - *last_ : std::chrono::milliseconds(0);
    last_ = now;
    return gap;
}
