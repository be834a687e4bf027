#include "PosixDrain.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A byte takes about 1 ms at 9600 bit/s: a short command is found gone within a few ms, and a
// long wait asks no more than about 60 times a second.
constexpr Clock::duration kFirstPause = std::chrono::milliseconds(1);
constexpr Clock::duration kLongestPause = std::chrono::milliseconds(16);

// Pauses no longer than the deadline allows, so that the last ask comes at the deadline.
void PauseBefore(Clock::time_point deadline, Clock::duration& pause) {
    std::this_thread::sleep_for(std::min(pause, deadline - Clock::now()));
    pause = std::min(pause * 2, kLongestPause);
}

bool AllLeft(LineOutput& output, bool& left) {
    int queued = 0;
    if (!output.Queued(queued))
        return false;
    left = queued == 0;
    return !left || output.TransmitterEmpty(left);
}

}  // namespace

bool TtyOutput::Queued(int& bytes) {
    return ioctl(fd_, TIOCOUTQ, &bytes) == 0;
}

// A driver without the request answers ENOTTY (ENOIOCTLCMD as the tty layer passes it on), some
// USB adapters EINVAL: their queue count is all there is to know.
bool TtyOutput::TransmitterEmpty(bool& empty) {
    unsigned int status = 0;
    if (ioctl(fd_, TIOCSERGETLSR, &status) == 0) {
        empty = status & TIOCSER_TEMT;
        return true;
    }
    empty = true;
    return errno == ENOTTY || errno == EINVAL;
}

void TtyOutput::Discard() {
    tcflush(fd_, TCOFLUSH);
}

// No tcdrain at the end, though the queue is empty by then: the kernel's wait has no time limit
// of its own (tty_wait_until_sent with 0 waits for ever) and, after the queue, hands over to the
// driver's wait for the transmitter. Serial-core drivers cap that at twice the time the FIFO
// takes, but usb-serial drivers poll the adapter's transmitter state until it says empty, and an
// adapter that hardware flow control holds with bytes in its FIFO never does. Only a signal would
// end that wait, which is what this unit must not depend on; the transmitter state asked here
// ends at the deadline like the rest.
Drain DrainOrDiscard(LineOutput& output, Clock::time_point deadline) {
    Clock::duration pause = kFirstPause;
    for (;;) {
        bool left = false;
        if (!AllLeft(output, left))
            return Drain::Failed;
        if (left)
            return Drain::Left;
        if (Clock::now() >= deadline)
            break;
        PauseBefore(deadline, pause);
    }
    output.Discard();
    return Drain::TimedOut;
}
