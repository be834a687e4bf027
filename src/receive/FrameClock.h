// The time and the timer by which the GUI thread paces what it shows: the steady clock and a
// precise single-shot timer of the event loop in the program, a clock the test moves itself
// in tests.
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

class FrameClock {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~FrameClock() = default;
    virtual Clock::time_point Now() const = 0;
    // Runs `due` once, on the GUI thread, after `delay` (to the grain of the clock's timer); a
    // request replaces the one before it if that has not yet run.
    virtual void RunAfter(Clock::duration delay, std::function<void()> due) = 0;
};

class SystemFrameClock : public FrameClock {
public:
    // Lives on the thread that creates it, which must run an event loop.
    SystemFrameClock();

    Clock::time_point Now() const override { return Clock::now(); }
    void RunAfter(Clock::duration delay, std::function<void()> due) override;

private:
    QTimer timer_;
    std::function<void()> due_;
};

// A new system frame clock, on the calling thread.
std::unique_ptr<FrameClock> MakeSystemFrameClock();
