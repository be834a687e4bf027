// The bounded wait for a line's output to leave, over a scripted driver: a pty's output queue
// empties at once, so only a script can hold bytes in it until the deadline.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "CaseName.h"
#include "PosixDrain.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the driver answers to one round of asks: the queue, then (when the queue is empty) the
// transmitter. An errno other than 0 makes that ask fail.
struct Answer {
    int queued = 0;
    bool transmitterEmpty = true;
    int queueError = 0;
    int transmitterError = 0;
};

// Plays the answers round by round, the last one for ever.
class ScriptedOutput : public LineOutput {
public:
    explicit ScriptedOutput(std::vector<Answer> script) : script_(std::move(script)) {}

    bool Queued(int& bytes) override {
        const Answer& answer = script_[std::min(queueAsks, script_.size() - 1)];
        ++queueAsks;
        bytes = answer.queued;
        return Answers(answer.queueError);
    }
    bool TransmitterEmpty(bool& empty) override {
        const Answer& answer = script_[std::min(queueAsks - 1, script_.size() - 1)];
        empty = answer.transmitterEmpty;
        return Answers(answer.transmitterError);
    }
    void Discard() override { ++discards; }

    size_t queueAsks = 0;
    int discards = 0;

private:
    static bool Answers(int error) {
        errno = error;
        return error == 0;
    }

    std::vector<Answer> script_;
};

struct DrainRow {
    const char* name;
    std::vector<Answer> script;
    milliseconds limit;  // the deadline, from the start; none when 0
    Drain result;
    int error;         // errno of a failed wait
    size_t queueAsks;  // 0: as many as the deadline allowed, more than one
};

// Long enough for a few asks on a loaded machine; short enough to be waited for whole.
constexpr milliseconds kNone{0};
constexpr milliseconds kLong{10000};
constexpr milliseconds kShort{30};

void PrintTo(const DrainRow& row, std::ostream* out) {
    *out << row.name;
}

const DrainRow kDrains[] = {
    {"empties after a few asks", {{3}, {2}, {1}, {0}}, kNone, Drain::Left, 0, 4},
    {"transmitter busy after the queue",
     {{2}, {0, false}, {0, false}, {0}},
     kNone,
     Drain::Left,
     0,
     4},
    {"empties before the deadline", {{3}, {1}, {0}}, kLong, Drain::Left, 0, 3},
    {"queue never empties", {{5}}, kShort, Drain::TimedOut, 0, 0},
    {"transmitter never empties", {{0, false}}, kShort, Drain::TimedOut, 0, 0},
    {"queue ask fails", {{3}, {3, true, EIO}}, kLong, Drain::Failed, EIO, 2},
    {"transmitter ask fails", {{1}, {0, true, 0, EPERM}}, kNone, Drain::Failed, EPERM, 2},
};

class PosixDrain : public testing::TestWithParam<DrainRow> {};

// Bytes are thrown away only when the time really ran out; a failed ask leaves them queued.
TEST_P(PosixDrain, EndsWhenTheBytesLeftAtTheDeadlineOrOnAFailedAsk) {
    const DrainRow& row = GetParam();
    ScriptedOutput output(row.script);
    const Clock::time_point deadline =
        row.limit == kNone ? Clock::time_point::max() : Clock::now() + row.limit;
    errno = 0;
    const Drain result = DrainOrDiscard(output, deadline);
    const int error = errno;
    const Clock::time_point ended = Clock::now();
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(output.discards, row.result == Drain::TimedOut ? 1 : 0);
    if (row.result == Drain::Failed) {
        EXPECT_EQ(error, row.error);
    }
    if (row.result == Drain::TimedOut) {
        EXPECT_GE(ended, deadline) << "gave up before the deadline";
        EXPECT_GT(output.queueAsks, 1u) << "never asked again";
    } else {
        EXPECT_EQ(output.queueAsks, row.queueAsks);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, PosixDrain, testing::ValuesIn(kDrains), RowName());

}  // namespace
