// The hand-over of received bytes to the GUI thread, on a clock the test moves itself: bytes are
// shown at once when the window has been idle for a frame, gathered into one batch per frame
// while they keep coming, in order and all of them; a full hand-over holds the reader back, and
// a cancel releases it. Also the reading switch the reader waits on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <ostream>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "ReadingSwitch.h"
#include "ReceiveHandOver.h"
#include "TestFrameClock.h"

namespace {

using namespace std::chrono_literals;
using Clock = FrameClock::Clock;
using Bytes = std::vector<uint8_t>;

struct Shown {
    Clock::time_point at;
    Bytes bytes;
};

class ReceiveHandOverTest : public testing::Test {
protected:
    explicit ReceiveHandOverTest(size_t capacity = ReceiveHandOver::kCapacity)
        : handOver_([this](const Bytes& bytes) { Show(bytes); },
                    std::make_unique<TestFrameClock>(time_), capacity) {}

    // What the hand-over gives the display, at the time of the test's clock.
    void Show(const Bytes& bytes) { shown_.push_back({time_.now, bytes}); }

    // The reader leaves bytes; the GUI thread then handles what is posted to it.
    void Arrive(const Bytes& bytes) {
        handOver_.Leave(bytes);
        QCoreApplication::sendPostedEvents();
    }

    // Whether the reader came to wait for room (within a bound that only a fault reaches).
    bool ReaderWaits() const {
        const auto deadline = Clock::now() + 20s;
        while (!handOver_.ReaderWaits()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    Bytes AllShown() const {
        Bytes all;
        for (const Shown& show : shown_)
            all.insert(all.end(), show.bytes.begin(), show.bytes.end());
        return all;
    }

    TestTime time_;
    std::vector<Shown> shown_;
    ReceiveHandOver handOver_;
};

TEST_F(ReceiveHandOverTest, BytesShowAtOnceWhenIdleAndOncePerFrameWhileTheyKeepComing) {
    std::mt19937 random(20261217);
    Bytes sent;
    std::vector<Clock::time_point> arrivals;  // of each byte sent
    for (int arrival = 0; arrival < 600; ++arrival) {
        // Gaps from none (a burst) to well over a frame (an idle line).
        const auto gap = std::chrono::microseconds(random() % 4 == 0 ? 0 : random() % 40000);
        time_.AdvanceTo(time_.now + gap);
        Bytes bytes(random() % 6 + 1);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(sent.size() + (&b - bytes.data()));
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        arrivals.insert(arrivals.end(), bytes.size(), time_.now);
        Arrive(bytes);
    }
    time_.AdvanceTo(time_.now + 1s);

    ASSERT_EQ(AllShown(), sent);
    size_t firstByte = 0;
    for (size_t i = 0; i < shown_.size(); ++i) {
        SCOPED_TRACE(i);
        // Each batch shows as soon as its first byte is there and a frame has passed since the
        // batch before: never sooner, and never a moment later.
        Clock::time_point earliest = arrivals[firstByte];
        if (i > 0)
            earliest = std::max(earliest, shown_[i - 1].at + ReceiveHandOver::kFrame);
        EXPECT_EQ(shown_[i].at, earliest);
        firstByte += shown_[i].bytes.size();
    }
}

struct LateFrame {
    std::chrono::milliseconds late;
    // When the next batch shows, from the start of the late frame.
    std::chrono::milliseconds nextShowAfter;
};

TEST_F(ReceiveHandOverTest, AFrameBegunLateDoesNotPutTheFollowingFramesLater) {
    const LateFrame cases[] = {
        {5ms, ReceiveHandOver::kFrame - 5ms},                      // the frames keep their pace
        {ReceiveHandOver::kFrame + 4ms, ReceiveHandOver::kFrame},  // a frame missed: anew
    };
    for (const LateFrame& frame : cases) {
        SCOPED_TRACE(frame.late.count());
        time_.AdvanceTo(time_.now + 1s);
        shown_.clear();
        Arrive({1});  // at once
        Arrive({2});  // at the next frame, which the event loop begins late
        const Clock::time_point frameStart = time_.now + ReceiveHandOver::kFrame;
        time_.AdvanceLateTo(frameStart + frame.late);
        Arrive({3});
        time_.AdvanceTo(time_.now + 1s);

        ASSERT_EQ(shown_.size(), 3u);
        EXPECT_EQ(shown_[1].at, frameStart + frame.late);
        EXPECT_EQ(shown_[2].at - shown_[1].at, frame.nextShowAfter);
        EXPECT_EQ(AllShown(), (Bytes{1, 2, 3}));
    }
}

TEST_F(ReceiveHandOverTest, AFailingDisplayCostsOnlyItsOwnBatch) {
    Bytes shown;
    ReceiveHandOver failingOnce(
        [&shown, failed = false](const Bytes& bytes) mutable {
            if (!std::exchange(failed, true))
                throw std::runtime_error("the log refused the record");
            shown.insert(shown.end(), bytes.begin(), bytes.end());
        },
        std::make_unique<TestFrameClock>(time_));
    failingOnce.Leave({1});
    QCoreApplication::sendPostedEvents();  // the failure does not cross the event loop
    time_.AdvanceTo(time_.now + 1s);
    failingOnce.Leave({2});
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown, Bytes{2});
}

TEST_F(ReceiveHandOverTest, ASendShowsWhatWasGatheredAtOnceAndTheFrameOnlyWhatCameAfter) {
    time_.AdvanceTo(time_.now + 1s);
    Arrive({1});  // at once
    Arrive({2});  // for the next frame
    Bytes received = handOver_.TakeGathered();
    received.push_back(3);  // what the driver held
    handOver_.ShowAtOnce(received);
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[1].at, time_.now);
    EXPECT_EQ(shown_[1].bytes, (Bytes{2, 3}));

    Arrive({4});
    time_.AdvanceTo(time_.now + 1s);
    EXPECT_EQ(AllShown(), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(shown_.size(), 3u);

    handOver_.Cancel();
    handOver_.ShowAtOnce({5});
    EXPECT_EQ(AllShown(), (Bytes{1, 2, 3, 4}));
}

class ReceiveHandOverBound : public ReceiveHandOverTest {
protected:
    ReceiveHandOverBound() : ReceiveHandOverTest(8) {}
};

TEST_F(ReceiveHandOverBound, AReaderThatFindsItFullWaitsUntilTheWindowHasTakenTheBytes) {
    time_.AdvanceTo(time_.now + 1s);
    Arrive({1, 2, 3});  // shown at once: the window was idle
    EXPECT_EQ(handOver_.WaitForRoom(), 8u);
    handOver_.Leave({4, 5, 6, 7, 8});
    EXPECT_EQ(handOver_.WaitForRoom(), 3u);
    handOver_.Leave({9, 10, 11});
    std::future<size_t> room =
        std::async(std::launch::async, [this] { return handOver_.WaitForRoom(); });
    QCoreApplication::sendPostedEvents();  // a frame has not passed: nothing is taken
    ASSERT_EQ(AllShown(), (Bytes{1, 2, 3}));
    ASSERT_TRUE(ReaderWaits());

    time_.AdvanceTo(time_.now + ReceiveHandOver::kFrame);
    EXPECT_EQ(room.get(), 8u);
    EXPECT_EQ(AllShown(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(ReceiveHandOverBound, TakingWhatWasGatheredMakesRoomForAWaitingReader) {
    handOver_.Leave({1, 2, 3, 4, 5, 6, 7, 8});
    std::future<size_t> room =
        std::async(std::launch::async, [this] { return handOver_.WaitForRoom(); });
    ASSERT_TRUE(ReaderWaits());
    EXPECT_EQ(handOver_.TakeGathered(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(room.get(), 8u);
}

TEST_F(ReceiveHandOverBound, ACancelReleasesAWaitingReaderAndShowsNothingMore) {
    handOver_.Leave({1, 2, 3, 4, 5, 6, 7, 8});
    std::future<size_t> room =
        std::async(std::launch::async, [this] { return handOver_.WaitForRoom(); });
    ASSERT_TRUE(ReaderWaits());
    handOver_.Cancel();
    EXPECT_EQ(room.get(), 0u);
    EXPECT_FALSE(handOver_.ReaderWaits());

    Arrive({9});
    time_.AdvanceTo(time_.now + 1s);
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(handOver_.WaitForRoom(), 0u);
}

struct SwitchAction {
    const char* name;
    std::function<void(ReadingSwitch&)> act;
    bool readerReads;
};

void PrintTo(const SwitchAction& action, std::ostream* out) {
    *out << action.name;
}

class ReadingSwitchWake : public testing::TestWithParam<SwitchAction> {};

TEST_P(ReadingSwitchWake, AReaderWaitingForReadingWakesWhenItIsSwitchedOnOrStopped) {
    ReadingSwitch reading;
    std::future<bool> waiting =
        std::async(std::launch::async, [&] { return reading.WaitUntilOn(); });
    GetParam().act(reading);
    EXPECT_EQ(waiting.get(), GetParam().readerReads);
}

const SwitchAction kSwitchActions[] = {
    {"SwitchedOn", [](ReadingSwitch& reading) { reading.Set(true); }, true},
    {"Stopped", [](ReadingSwitch& reading) { reading.Stop(); }, false},
};

INSTANTIATE_TEST_SUITE_P(Actions, ReadingSwitchWake, testing::ValuesIn(kSwitchActions),
                         [](const testing::TestParamInfo<SwitchAction>& info) {
                             return info.param.name;
                         });

TEST(ReadingSwitch, APauseEndsWhenTheReaderIsStopped) {
    ReadingSwitch reading;
    EXPECT_TRUE(reading.PauseUnlessStopped(1ms));
    std::future<bool> paused =
        std::async(std::launch::async, [&] { return reading.PauseUnlessStopped(24h); });
    reading.Stop();
    EXPECT_FALSE(paused.get());
    EXPECT_TRUE(reading.Stopped());
}

}  // namespace
