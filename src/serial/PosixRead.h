// Reading a tty within the read time-out: poll for the bytes and take them as they come, until
// all are in, the deadline passes or the line hangs up. The clock is a parameter, so that tests
// can put the deadline behind a read that has not yet looked.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

using SteadyNow = std::chrono::steady_clock::time_point (*)();

enum class ReadEnd { Complete, TimedOut, HungUp, Failed };

// Reads up to `count` bytes into `bytes`, counting them in `read`; without a deadline it waits
// as long as they take. Bytes that the driver already holds when the deadline has passed are
// still taken: they arrived in time, and only the thread that looks for them was late (a loaded
// machine). Failed leaves errno set.
ReadEnd ReadBefore(int fd, uint8_t* bytes, uint32_t count, uint32_t& read,
                   std::optional<std::chrono::steady_clock::time_point> deadline,
                   SteadyNow now = std::chrono::steady_clock::now);

// The milliseconds left until the deadline, for poll: 0 or less once it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline,
                      SteadyNow now = std::chrono::steady_clock::now);
