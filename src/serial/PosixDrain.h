// Waiting until a tty's output has left, with a deadline and without any signal. No event says
// that the output queue is empty (poll's POLLOUT tells of room in it, and the kernel's own wait,
// tcdrain, ends early only on a signal), so the driver is asked how many bytes its output queue
// still holds (TIOCOUTQ), with short pauses between asks, and once that is 0, where the driver
// can tell, whether the transmitter has sent its last bit (TIOCSERGETLSR). What the driver is
// asked goes through an interface, so that tests can play a queue that never empties.
#pragma once

#include <chrono>

// What the drain asks of a line's driver, and the one thing it may do to it.
class LineOutput {
public:
    virtual ~LineOutput() = default;
    // The bytes still in the driver's output queue; false with errno set when it cannot say.
    virtual bool Queued(int& bytes) = 0;
    // Whether the transmitter has sent its last bit; empty where the driver cannot tell (a pty,
    // most USB adapters); false with errno set when the ask fails.
    virtual bool TransmitterEmpty(bool& empty) = 0;
    // Throws away the bytes not yet sent.
    virtual void Discard() = 0;
};

// The output of an open tty, asked through its descriptor.
class TtyOutput final : public LineOutput {
public:
    explicit TtyOutput(int fd) : fd_(fd) {}
    bool Queued(int& bytes) override;
    bool TransmitterEmpty(bool& empty) override;
    void Discard() override;

private:
    int fd_;
};

enum class Drain { Left, TimedOut, Failed };

// Waits until the output has left. Bytes still there at the deadline are thrown away rather than
// sent later, unannounced, after the caller has reported the failure (TimedOut); an ask that
// fails ends the wait with its errno set and throws nothing away (Failed). A deadline of
// time_point::max() waits as long as the bytes take.
Drain DrainOrDiscard(LineOutput& output, std::chrono::steady_clock::time_point deadline);
