/*
 * Feeds ReadRecording short texts in its two forms, a timestamped trace and a plain send and
 * receive log, and checks the Recording it builds: the speeds, and the exchanges, each a command
 * with the bursts that followed it. Texts that must be refused stand in a table that one
 * parameterized test runs through, comparing only the start of the RecordingError message with the
 * expected one. ReadRecordingFile is tried on a path that cannot be read.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "Recording.h"

namespace {

using namespace std::chrono_literals;

// The first recv stands before any send, so it belongs to no command and gives no exchange.
// Remarks, blank lines and both line ends, CRLF and LF, are accepted within one text. The change
// to 9600 adds no speed, because the only send after it carries no bytes.
TEST(Recording, ATraceGivesEachCommandTheBurstsThatFollowedItWithTheirDelays) {
    const Recording recording = ReadRecording(
        "2026-12-18 14:02:10.000 +0.000 recv 55 = 85\r\n"
        "2026-12-18 14:02:11.041 +1.041 line COM1 38400\r\n"
        "# a remark\r\n"
        "2026-12-18 14:02:11.123 +0.082 send BF = 191\r\n"
        "2026-12-18 14:02:11.303 +0.180 recv BF = 191\r\n"
        "\r\n"
        "2026-12-18 14:02:13.950 +2.647 send 94 00 = 148,0\n"
        "2026-12-18 14:02:13.962 +0.012 recv 94 03\n"
        "2026-12-18 14:02:13.970 +0.008 recv 00 00 00 00 = 0,0,0,0\n"
        "2026-12-18 14:02:14.000 +0.030 line COM1 9600\n"
        "2026-12-18 14:02:14.500 +0.500 send\n");
    EXPECT_EQ(recording.speeds, std::vector<unsigned>{38400}) << "it answered at 38400 only";
    ASSERT_EQ(recording.exchanges.size(), 2u) << "the empty command is left out";
    EXPECT_EQ(recording.exchanges[0].speed, 38400u);
    EXPECT_EQ(recording.exchanges[0].command, "\xBF");
    ASSERT_EQ(recording.exchanges[0].replies.size(), 1u);
    EXPECT_EQ(recording.exchanges[0].replies[0].delay, 180ms);
    EXPECT_EQ(recording.exchanges[0].replies[0].bytes, "\xBF");
    const auto& query = recording.exchanges[1];
    EXPECT_EQ(query.command, std::string("\x94\0", 2));
    ASSERT_EQ(query.replies.size(), 2u);
    EXPECT_EQ(query.replies[0].delay, 12ms);
    EXPECT_EQ(query.replies[0].bytes, "\x94\x03");
    // Delays count from the command, not from the burst before: the gaps of 0.012 and 0.008 s add
    // up to 20 ms.
    EXPECT_EQ(query.replies[1].delay, 20ms);
    EXPECT_EQ(query.replies[1].bytes, std::string(4, '\0'));
}

TEST(Recording, ATraceWhoseEquipmentNeverAnsweredNamesTheSpeedsItWasTriedAt) {
    const Recording recording = ReadRecording(
        "2026-12-18 14:02:11.041 +0.000 line COM1 38400\n"
        "2026-12-18 14:02:11.123 +0.082 send BF = 191\n"
        "2026-12-18 14:02:11.141 +0.018 line COM1 9600\n"
        "2026-12-18 14:02:11.223 +0.082 send BF = 191\n");
    // Without an answer at either speed, the speeds tried are listed in the order of the trace,
    // and an unanswered command still has its exchange.
    EXPECT_EQ(recording.speeds, (std::vector<unsigned>{38400, 9600}));
    EXPECT_EQ(recording.exchanges[1].speed, 9600u);
}

// A log carries neither times nor speeds, so the delay is 0 and the speeds stay empty. Sent bytes
// are decimal and received ones hexadecimal: 148,0 is the command 94 00. The last command has
// nothing after it and is still kept, without replies.
TEST(Recording, ALogGivesEachCommandItsBytesAtOnce) {
    const Recording recording =
        ReadRecording("\n\rsend 191\n\rBF \n\rsend 148,0\n\r94 03 00 00 00 00 \n\rsend 1\n\r");
    EXPECT_TRUE(recording.speeds.empty());
    ASSERT_EQ(recording.exchanges.size(), 3u);
    EXPECT_EQ(recording.exchanges[0].command, "\xBF");
    ASSERT_EQ(recording.exchanges[1].replies.size(), 1u);
    EXPECT_EQ(recording.exchanges[1].replies[0].delay, 0ms);
    EXPECT_EQ(recording.exchanges[1].replies[0].bytes, std::string("\x94\x03\0\0\0\0", 6));
    EXPECT_TRUE(recording.exchanges[2].replies.empty());
}

struct BadRow {
    const char* name;
    const char* text;
    const char* message;
};

void PrintTo(const BadRow& row, std::ostream* out) {
    *out << row.name;
}

const BadRow kBadRecordings[] = {
    {"empty file", "", "it holds no command sent to the equipment"},
    {"trace without a command", "2026-12-18 14:02:11.041 +0.000 line COM1 38400\n",
     "it holds no command sent to the equipment"},
    {"no gap", "2026-12-18 14:02:11.041\n2026-12-18", "line 1: a trace line begins with"},
    {"gap without sign", "2026-12-18 14:02:11.041 0.180 send BF\n", "line 1: the gap '0.180'"},
    {"gap in whole seconds", "# x\n2026-12-18 14:02:11.041 +1 send BF\n", "line 2: the gap '+1'"},
    {"unknown word", "2026-12-18 14:02:11.041 +0.000 sent BF\n", "line 1: 'sent' is not send"},
    {"bad byte",
     "2026-12-18 14:02:11.041 +0.000 send BF\n2026-12-18 14:02:11.041 +0.000 recv BFF\n",
     "line 2: 'BFF' is not a hexadecimal byte"},
    {"decimals differ", "2026-12-18 14:02:11.041 +0.000 send BF = 190\n",
     "line 1: the decimal bytes '190'"},
    {"line without speed", "2026-12-18 14:02:11.041 +0.000 line COM1\n",
     "line 1: a line record names"},
    {"log byte without blank", "\n\rsend 191\n\rBF\n\rsend 1\n\r", "line 3: expected a received"},
    {"log value above 255", "\n\rsend 191\n\rBF \n\rsend 256\n\r", "line 4: a send record holds"},
    {"log send cut off", "\n\rsend 191", "line 2: a send record ends"},
    {"log text", "hello", "line 1: expected a received byte"},
};

class BadRecording : public testing::TestWithParam<BadRow> {};

TEST_P(BadRecording, IsToldWithItsLineNumber) {
    try {
        ReadRecording(GetParam().text);
        FAIL() << "read";
    } catch (const RecordingError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with(GetParam().message)) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, BadRecording, testing::ValuesIn(kBadRecordings), RowName());

TEST(Recording, AFileThatCannotBeReadIsToldByName) {
    try {
        ReadRecordingFile("/nonexistent/VarloConsole.trace");
        FAIL() << "read";
    } catch (const RecordingError& error) {
        EXPECT_STREQ(error.what(), "/nonexistent/VarloConsole.trace: cannot be read");
    }
}

}  // namespace
