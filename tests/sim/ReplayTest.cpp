/*
 * Drives Replay by hand: Hear passes it bytes with their speed and time, NextDue tells when it
 * next has something to do, and TakeDue hands over the reply bytes due by the given time. The time
 * points are computed from kStart, so no test sleeps or reads a clock.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "Replay.h"

namespace {

using namespace std::chrono_literals;
using Clock = Replay::Clock;

const Clock::time_point kStart{10s};
constexpr unsigned kSpeed = 38400;

// BF is recorded twice with different replies, and 94 is also the beginning of 94 00; the tests of
// turns and of waiting rest on this.
Recording SiteRecording() {
    Recording recording;
    recording.exchanges = {
        {kSpeed, "\xBF", {{180ms, "\xBF"}}},
        {kSpeed, std::string("\x94\0", 2), {{12ms, "\x94\x03"}, {20ms, std::string(4, '\0')}}},
        {kSpeed, "\xBF", {{5ms, "\x01"}}},
        {kSpeed, "\x94", {{0ms, "\x55"}}},
    };
    return recording;
}

TEST(Replay, AnswersACommandWithItsRecordedBurstsAfterTheirDelays) {
    Replay replay(SiteRecording(), Replay::Speeds::AtAnySpeed);
    replay.Hear(std::string("\x94\0", 2), kSpeed, kStart);
    EXPECT_EQ(replay.NextDue(), kStart + 12ms);
    EXPECT_EQ(replay.TakeDue(kStart + 11ms), "");
    EXPECT_EQ(replay.TakeDue(kStart + 12ms), "\x94\x03");
    // The second burst is due 20 ms after the command, not after the first burst, and a late
    // TakeDue still gets it.
    EXPECT_EQ(replay.NextDue(), kStart + 20ms);
    EXPECT_EQ(replay.TakeDue(kStart + 25ms), std::string(4, '\0'));
    EXPECT_EQ(replay.NextDue(), std::nullopt);
}

TEST(Replay, ACommandRecordedSeveralTimesGetsItsRepliesInTurn) {
    Replay replay(SiteRecording(), Replay::Speeds::AtAnySpeed);
    std::string replies;
    for (int time = 0; time < 3; ++time) {
        const Clock::time_point at = kStart + time * 1s;
        replay.Hear("\xBF", kSpeed, at);
        replies += replay.TakeDue(at + 1s);
    }
    // The third time finds both recorded replies used and starts over with the first.
    EXPECT_EQ(replies, "\xBF\x01\xBF");
}

TEST(Replay, BytesThatBeginNoRecordedCommandAreNotAnswered) {
    Replay replay(SiteRecording(), Replay::Speeds::AtAnySpeed);
    replay.Hear("\x01\x02\xBF\x03", kSpeed, kStart);
    EXPECT_EQ(replay.TakeDue(kStart + 1s), "\xBF");
    EXPECT_EQ(replay.NextDue(), std::nullopt);
}

// 148 alone and 148, 0 are both recorded: 148 is answered only once no 0 followed it in time.
TEST(Replay, ACommandThatBeginsALongerOneWaitsForTheRestOfIt) {
    Replay replay(SiteRecording(), Replay::Speeds::AtAnySpeed);
    replay.Hear("\x94", kSpeed, kStart);
    EXPECT_EQ(replay.NextDue(), kStart + Replay::kRestOfCommand);
    replay.Hear(std::string(1, '\0'), kSpeed, kStart + 1ms);
    EXPECT_EQ(replay.TakeDue(kStart + 1s), std::string("\x94\x03\0\0\0\0", 6));

    replay.Hear("\x94", kSpeed, kStart + 2s);
    EXPECT_EQ(replay.TakeDue(kStart + 2s + Replay::kRestOfCommand), "\x55");
}

TEST(Replay, RepliesOfCommandsHeardCloseTogetherComeInTheOrderTheyFallDue) {
    Replay replay(SiteRecording(), Replay::Speeds::AtAnySpeed);
    // The bursts of 94 00 fall due at 12 and 20 ms and that of BF at 180 ms, so the command heard
    // first is answered last.
    replay.Hear(std::string("\xBF\x94\0", 3), kSpeed, kStart);
    EXPECT_EQ(replay.TakeDue(kStart + 1s), std::string("\x94\x03\0\0\0\0\xBF", 7));
}

// A search probes at every speed; the equipment answered only at its own.
TEST(Replay, AsRecordedACommandIsAnsweredAsAtTheSpeedItIsHeardAt) {
    Recording recording;
    recording.exchanges = {{115200, "\xBF", {}}, {38400, "\xBF", {{1ms, "\xBF"}}}};
    Replay replay(recording, Replay::Speeds::AsRecorded);
    // At 115200 the recorded command had no reply and at 9600 none was recorded, so both stay
    // silent; at 38400 the single exchange serves twice.
    replay.Hear("\xBF", 115200, kStart);
    replay.Hear("\xBF", 9600, kStart + 1s);
    EXPECT_EQ(replay.TakeDue(kStart + 2s), "");
    replay.Hear("\xBF", 38400, kStart + 3s);
    replay.Hear("\xBF", 38400, kStart + 4s);
    EXPECT_EQ(replay.TakeDue(kStart + 5s), "\xBF\xBF");
}

}  // namespace
