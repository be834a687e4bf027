// A frame clock the test moves itself: the display of received bytes shows a batch at once when
// the window has been idle, and afterwards only when the test moves the time on to the frame the
// hand-over asked for. Lives on the GUI thread, as the hand-over's clock does.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "FrameClock.h"

// The time of the test, and the timer the hand-over asked for.
struct TestTime {
    FrameClock::Clock::time_point now{};
    std::optional<FrameClock::Clock::time_point> dueAt;
    std::function<void()> due;

    // Moves the time on, running the timer's call at its time if it falls due on the way.
    void AdvanceTo(FrameClock::Clock::time_point to) {
        while (dueAt && *dueAt <= to) {
            now = *std::exchange(dueAt, std::nullopt);
            std::exchange(due, nullptr)();
        }
        now = to;
    }

    // Moves the time on past the timer's time and only then runs its call, as a busy event loop
    // does.
    void AdvanceLateTo(FrameClock::Clock::time_point to) {
        ASSERT_TRUE(dueAt && *dueAt <= to);
        now = to;
        dueAt.reset();
        std::exchange(due, nullptr)();
    }
};

class TestFrameClock : public FrameClock {
public:
    explicit TestFrameClock(TestTime& time) : time_(time) {}
    Clock::time_point Now() const override { return time_.now; }
    void RunAfter(Clock::duration delay, std::function<void()> due) override {
        time_.dueAt = time_.now + delay;
        time_.due = std::move(due);
    }

private:
    TestTime& time_;
};
