/*
 * Alternates poll and read until the count is reached, working out the remaining wait anew in each
 * round, so interrupted or partial reads do not extend the deadline.
 */
#include "PosixRead.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline, SteadyNow now) {
    // Rounded up: with 0.3 ms left poll waits 1 ms, where 0 would count as time up too early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
    return static_cast<int>(std::min<int64_t>(left.count(), INT_MAX));
}

ReadEnd ReadBefore(int fd, uint8_t* bytes, uint32_t count, uint32_t& read,
                   std::optional<std::chrono::steady_clock::time_point> deadline, SteadyNow now) {
    while (read < count) {
        const int waitMs = deadline ? MillisecondsUntil(*deadline, now) : -1;
        const bool timeIsUp = deadline && waitMs <= 0;
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, timeIsUp ? 0 : waitMs);
        if (polled < 0 && errno != EINTR)
            return ReadEnd::Failed;
        // Only a poll begun after the deadline may report the time-out; one that ran out while
        // waiting goes round once more and looks without waiting.
        if (polled == 0 && timeIsUp)
            return ReadEnd::TimedOut;
        if (polled <= 0)
            continue;
        // Looked at before the hang-up flags, so bytes that came before a hang-up are still taken.
        if (ready.revents & POLLIN) {
            const ssize_t got = ::read(fd, bytes + read, count - read);
            if (got > 0) {
                read += static_cast<uint32_t>(got);
            } else if (got == 0 || errno == EIO) {
                return ReadEnd::HungUp;
            } else if (errno != EINTR && errno != EAGAIN) {
                return ReadEnd::Failed;
            }
        } else if (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return ReadEnd::HungUp;
        }
    }
    return ReadEnd::Complete;
}
