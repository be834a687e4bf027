#include "FrameClock.h"

#include <utility>

SystemFrameClock::SystemFrameClock() {
    timer_.setSingleShot(true);
    // A coarse timer may fire up to 5 % of its interval early or late; a frame's wait that
    // ends a millisecond late is a millisecond more before the bytes are seen.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (due_)
            std::exchange(due_, nullptr)();
    });
}

void SystemFrameClock::RunAfter(Clock::duration delay, std::function<void()> due) {
    due_ = std::move(due);
    // The timer counts whole milliseconds; rounded up, every frame would begin half a
    // millisecond late on average, and the bytes waiting for it with it.
    timer_.start(std::chrono::round<std::chrono::milliseconds>(delay));
}

std::unique_ptr<FrameClock> MakeSystemFrameClock() {
    return std::make_unique<SystemFrameClock>();
}
