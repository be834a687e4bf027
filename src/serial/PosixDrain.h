// Waiting until a tty's output has left, with a deadline. The kernel's wait (tcdrain) has no
// time limit of its own, and a line that hardware flow control holds never drains: a one-shot
// timer of the calling thread interrupts the wait with a signal (SIGRTMIN + 2, whose handler
// does nothing) when the deadline has passed, and again every 50 ms after it, in case the first
// came before the wait began.
#pragma once

#include <chrono>

// True once the output has left; false with errno ETIMEDOUT when the deadline passed first, or
// with the wait's own errno.
bool DrainBefore(int fd, std::chrono::steady_clock::time_point deadline);
