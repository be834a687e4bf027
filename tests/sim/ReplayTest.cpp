#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "Replay.h"

namespace {

using namespace std::chrono_literals;
using Clock = Replay::Clock;

const Clock::time_point kStart{10s};

Recording SiteRecording() {
    Recording recording;
    recording.exchanges = {
        {"\xBF", {{180ms, "\xBF"}}},
        {std::string("\x94\0", 2), {{12ms, "\x94\x03"}, {20ms, std::string(4, '\0')}}},
        {"\xBF", {{5ms, "\x01"}}},
        {"\x94", {{0ms, "\x55"}}},
    };
    return recording;
}

TEST(Replay, AnswersACommandWithItsRecordedBurstsAfterTheirDelays) {
    Replay replay(SiteRecording());
    replay.Hear(std::string("\x94\0", 2), kStart);
    EXPECT_EQ(replay.NextDue(), kStart + 12ms);
    EXPECT_EQ(replay.TakeDue(kStart + 11ms), "");
    EXPECT_EQ(replay.TakeDue(kStart + 12ms), "\x94\x03");
    EXPECT_EQ(replay.NextDue(), kStart + 20ms);
    EXPECT_EQ(replay.TakeDue(kStart + 25ms), std::string(4, '\0'));
    EXPECT_EQ(replay.NextDue(), std::nullopt);
}

TEST(Replay, ACommandRecordedSeveralTimesGetsItsRepliesInTurn) {
    Replay replay(SiteRecording());
    std::string replies;
    for (int time = 0; time < 3; ++time) {
        const Clock::time_point at = kStart + time * 1s;
        replay.Hear("\xBF", at);
        replies += replay.TakeDue(at + 1s);
    }
    EXPECT_EQ(replies, "\xBF\x01\xBF");
}

TEST(Replay, BytesThatBeginNoRecordedCommandAreNotAnswered) {
    Replay replay(SiteRecording());
    replay.Hear("\x01\x02\xBF\x03", kStart);
    EXPECT_EQ(replay.TakeDue(kStart + 1s), "\xBF");
    EXPECT_EQ(replay.NextDue(), std::nullopt);
}

// 148 alone and 148, 0 are both recorded: 148 is answered only once no 0 followed it in time.
TEST(Replay, ACommandThatBeginsALongerOneWaitsForTheRestOfIt) {
    Replay replay(SiteRecording());
    replay.Hear("\x94", kStart);
    EXPECT_EQ(replay.NextDue(), kStart + Replay::kRestOfCommand);
    replay.Hear(std::string(1, '\0'), kStart + 1ms);
    EXPECT_EQ(replay.TakeDue(kStart + 1s), std::string("\x94\x03\0\0\0\0", 6));

    replay.Hear("\x94", kStart + 2s);
    EXPECT_EQ(replay.TakeDue(kStart + 2s + Replay::kRestOfCommand), "\x55");
}

TEST(Replay, RepliesOfCommandsHeardCloseTogetherComeInTheOrderTheyFallDue) {
    Replay replay(SiteRecording());
    replay.Hear(std::string("\xBF\x94\0", 3), kStart);
    EXPECT_EQ(replay.TakeDue(kStart + 1s), std::string("\x94\x03\0\0\0\0\xBF", 7));
}

}  // namespace
