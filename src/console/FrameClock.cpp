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
    // Whole milliseconds, rounded up: the timer must not end the wait before the frame is over.
    timer_.start(std::chrono::ceil<std::chrono::milliseconds>(delay));
}
