// The benchmark stream: the payload of StreamPayload.h written to a non-blocking descriptor
// at a fixed rate. A pty never drops a byte, it makes the writer wait; a UART whose reader
// falls behind overruns instead. So a byte the line cannot take when it is due is counted as
// lost and skipped, and the receiver sees the gap. Rate 0 writes as fast as the line takes
// bytes, and nothing is lost.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

class PacedStream {
public:
    using Clock = std::chrono::steady_clock;

    // Without a length the stream runs until the sim stops.
    PacedStream(unsigned bytesPerSecond, std::optional<std::chrono::seconds> length);

    void Start(Clock::time_point now) { started_ = now; }
    bool Started() const { return started_.has_value(); }
    bool Finished() const { return finished_; }

    // Writes what is due by now; the stream finishes here once its time is up.
    void Pump(int fd, Clock::time_point now);

    // Flat out, the writer waits for the line to take more.
    bool WaitsForLine() const;

    // How long the writer may sleep before bytes fall due or the time is up; nothing when
    // that is never (not running, or flat out without a length).
    std::optional<Clock::duration> Idle(Clock::time_point now) const;

    uint64_t Written() const { return written_; }
    uint64_t Lost() const { return lost_; }

private:
    bool Running() const { return Started() && !finished_; }
    Clock::duration TimeOf(uint64_t position) const;
    uint64_t DueBy(Clock::time_point now) const;
    void WriteUpTo(int fd, uint64_t end);

    unsigned rate_;
    std::optional<std::chrono::seconds> length_;
    std::optional<Clock::time_point> started_;
    bool finished_ = false;
    uint64_t position_ = 0;
    uint64_t written_ = 0;
    uint64_t lost_ = 0;
};
