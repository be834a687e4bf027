/*
 * Checks trace lines first as plain strings, then as they land in a file. The line functions get a
 * fixed stamp, a gap and bytes or a port, and must return the exact text with its line end. The
 * disk tests send single bytes through a real writer in a temporary folder, while a handler
 * gathers failure messages, so both the file and what was told can be compared.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "FileBytes.h"
#include "LogFile.h"
#include "TempFolder.h"
#include "TraceRecord.h"
#ifndef _WIN32
#include "FileSizeLimit.h"
#endif

namespace {

using namespace std::chrono_literals;
using Clock = TraceWriter::Clock;

constexpr TraceStamp kStamp{2026, 12, 18, 14, 2, 11, 7};

struct TraceLineRow {
    const char* name;
    TraceEvent event;
    std::vector<uint8_t> bytes;
    std::chrono::milliseconds gap;
    const char* line;
};

void PrintTo(const TraceLineRow& row, std::ostream* out) {
    *out << row.name;
}

// The gap stays in seconds however long it is: 3725004 ms reads +3725.004. The last two rows stand
// on both sides of kTraceDecimalBytes: a burst of exactly that length keeps its decimal list, and
// one byte more drops the equals sign and the list.
const TraceLineRow kTraceLines[] = {
    {"command",
     TraceEvent::Sent,
     {148, 0},
     0ms,
     "2026-12-18 14:02:11.007 +0.000 send 94 00 = 148,0\r\n"},
    {"reply after 180 ms",
     TraceEvent::Received,
     {191},
     180ms,
     "2026-12-18 14:02:11.007 +0.180 recv BF = 191\r\n"},
    {"empty command",
     TraceEvent::Sent,
     {},
     3725004ms,
     "2026-12-18 14:02:11.007 +3725.004 send\r\n"},
    {"longest burst with decimals", TraceEvent::Received,
     std::vector<uint8_t>(kTraceDecimalBytes, 10), 1ms,
     "2026-12-18 14:02:11.007 +0.001 recv 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A "
     "= 10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10\r\n"},
    {"stream in hexadecimal only", TraceEvent::Received,
     std::vector<uint8_t>(kTraceDecimalBytes + 1, 255), 1ms,
     "2026-12-18 14:02:11.007 +0.001 recv FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\r\n"},
};

class TraceLineOf : public testing::TestWithParam<TraceLineRow> {};

TEST_P(TraceLineOf, StampGapDirectionAndBytes) {
    const TraceLineRow& row = GetParam();
    EXPECT_EQ(TraceBytesLine(kStamp, row.gap, row.event, row.bytes.data(), row.bytes.size()),
              row.line);
}

INSTANTIATE_TEST_SUITE_P(Lines, TraceLineOf, testing::ValuesIn(kTraceLines), RowName());

TEST(TraceRecord, LineRecordNamesThePortAndItsSpeed) {
    EXPECT_EQ(TraceLineLine(kStamp, 0ms, "COM12", 115200),
              "2026-12-18 14:02:11.007 +0.000 line COM12 115200\r\n");
}

TEST(TraceRecord, TheTraceLiesBesideTheLogWithItsOwnExtension) {
    EXPECT_EQ(TraceFileName("/opt/varlo/VarloConsole"), "/opt/varlo/VarloConsole.trace");
    EXPECT_EQ(TraceFileName("C:\\Tools\\console.exe"), "C:\\Tools\\console.trace");
}

class TraceOnDisk : public testing::Test {
protected:
    void SetUp() override {
        // The handler holds this fixture's address, so TearDown must take it away before the
        // fixture is destroyed.
        SetLogWriteFailureHandler([this](const std::string& message) { told.push_back(message); });
    }
    void TearDown() override { SetLogWriteFailureHandler(nullptr); }

    void Sent(TraceWriter& writer, uint8_t byte, Clock::time_point at) {
        writer.Bytes(TraceEvent::Sent, &byte, 1, kStamp, at);
    }

    TempFolder folder;
    const std::string trace = folder / "VarloConsole.trace";
    std::vector<std::string> told;
};

// Each gap is taken between whole milliseconds of the steady clock, so the gaps add up to the
// time between the lines however the instants fall within their milliseconds.
TEST_F(TraceOnDisk, GapsAddUpToTheTimeBetweenTheLines) {
    TraceWriter writer(trace);
    // In whole milliseconds the instants are 1000, 1001, 1002 and 3000, which gives gaps of 1, 1
    // and 1998 ms. Rounding down the real distances of 0.4 and 0.8 ms would give 0 twice.
    const Clock::time_point start{1000ms + 900us};
    Sent(writer, 1, start);
    Sent(writer, 2, start + 400us);   // 1001.3 ms
    Sent(writer, 3, start + 1200us);  // 1002.1 ms
    Sent(writer, 4, start + 2s);
    EXPECT_EQ(ReadBytes(trace),
              "2026-12-18 14:02:11.007 +0.000 send 01 = 1\r\n"
              "2026-12-18 14:02:11.007 +0.001 send 02 = 2\r\n"
              "2026-12-18 14:02:11.007 +0.001 send 03 = 3\r\n"
              "2026-12-18 14:02:11.007 +1.998 send 04 = 4\r\n");
    EXPECT_TRUE(told.empty());
}

TEST_F(TraceOnDisk, AFileThatCannotBeMadeIsToldOnceAndThrowsNothing) {
    const std::string unmade = folder / "missing/VarloConsole.trace";
    TraceWriter writer(unmade);
    Sent(writer, 1, Clock::now());
    Sent(writer, 2, Clock::now());
    EXPECT_EQ(told, std::vector<std::string>{"Cannot write to file " + unmade});
}

#ifndef _WIN32
TEST_F(TraceOnDisk, OnAFullDiskOnlyWholeLinesAreWrittenAndTheFailureIsToldOnce) {
    TraceWriter writer(trace);
    Sent(writer, 1, Clock::now());
    const std::string first = ReadBytes(trace);
    {
        // Ten bytes of room are less than a line needs, so a write cut short here would leave a
        // torn line behind.
        const FileSizeLimit disk(first.size() + 10);
        Sent(writer, 2, Clock::now());
        Sent(writer, 3, Clock::now());
    }
    EXPECT_EQ(ReadBytes(trace), first);
    EXPECT_EQ(told, std::vector<std::string>{"Cannot write to file " + trace});
    // With room again the writer goes on. This line is as long as the first only while its gap has
    // a single digit of seconds.
    Sent(writer, 4, Clock::now());
    EXPECT_EQ(ReadBytes(trace).size(), 2 * first.size());
}
#endif

}  // namespace
