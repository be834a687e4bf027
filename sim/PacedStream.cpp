/*
 * Paces a byte stream by turning the time since the start into a position in the payload. Pump
 * writes from the current position up to the one due, while Idle turns the next position back into
 * a time to sleep until. Both do nothing before Start or after the finish, which also keeps the
 * start time set wherever it is read.
 */
#include "PacedStream.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>

#include "StreamPayload.h"

namespace {

// Waking more often than this costs the sim more than it is worth: the line takes the bytes
// due in one millisecond in a single write.
constexpr std::chrono::milliseconds kTick{1};

constexpr uint64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

PacedStream::PacedStream(unsigned bytesPerSecond, std::optional<std::chrono::seconds> length)
    : rate_(bytesPerSecond), length_(length) {}

// Needs a nonzero rate. Whole seconds are split off so that the product stays within 64 bits: at
// 11520 bytes per second, position 11521 gives 1 s plus 1 * 1000000000 / 11520 = 86805 ns.
PacedStream::Clock::duration PacedStream::TimeOf(uint64_t position) const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(position / rate_) +
        std::chrono::nanoseconds(position % rate_ * kNanosPerSecond / rate_));
}

uint64_t PacedStream::DueBy(Clock::time_point now) const {
    auto elapsed = now - *started_;
    // A late call gets no bytes beyond the length.
    if (length_)
        elapsed = std::min<Clock::duration>(elapsed, *length_);
    const auto seconds = std::chrono::floor<std::chrono::seconds>(elapsed);
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
    return static_cast<uint64_t>(seconds.count()) * rate_ +
           static_cast<uint64_t>(rest.count()) * rate_ / kNanosPerSecond;
}

void PacedStream::WriteUpTo(int fd, uint64_t end) {
    std::array<char, 4096> chunk;
    while (position_ < end) {
        const auto count = static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - position_));
        // Bytes follow from their position, so skipped positions show up as a gap.
        for (size_t i = 0; i < count; ++i)
            chunk[i] = static_cast<char>(StreamByte(position_ + i));
        const ssize_t taken = write(fd, chunk.data(), count);
        if (taken <= 0)
            return;
        position_ += static_cast<uint64_t>(taken);
        written_ += static_cast<uint64_t>(taken);
    }
}

void PacedStream::Pump(int fd, Clock::time_point now) {
    if (!Running())
        return;
    const bool timeUp = length_ && now - *started_ >= *length_;
    if (rate_ == 0) {
        WriteUpTo(fd, std::numeric_limits<uint64_t>::max());
    } else {
        const uint64_t due = DueBy(now);
        WriteUpTo(fd, due);
        // With 100 due and the line full at 60, 40 count as lost and the next call starts at 100.
        lost_ += due - position_;
        position_ = due;
    }
    // Set after the writing, so the last due bytes still go out.
    finished_ = timeUp;
}

bool PacedStream::WaitsForLine() const {
    return Running() && rate_ == 0;
}

std::optional<PacedStream::Clock::duration> PacedStream::Idle(Clock::time_point now) const {
    if (!Running())
        return std::nullopt;
    std::optional<Clock::duration> wait;
    if (length_)
        wait = *started_ + *length_ - now;
    if (rate_ != 0) {
        const auto nextDue = *started_ + TimeOf(position_ + 1) - now;
        wait = std::max<Clock::duration>(std::min(wait.value_or(nextDue), nextDue), kTick);
    }
    // Flat out, an end time already past would give a negative wait.
    if (wait)
        wait = std::max<Clock::duration>(*wait, Clock::duration::zero());
    return wait;
}
