// The traffic log's records as the file holds them, the box that switches them off, and the
// trace beside the log.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileBytes.h"
#include "TempFolder.h"
#include "TrafficLog.h"

namespace {

// The log asks for its switch and its line through lambdas that read this fixture's members, so a
// test changes them after MakeLog and the next record follows; the log must not outlive the
// fixture.
class TrafficLogTest : public testing::Test {
protected:
    TrafficLog MakeLog() {
        return TrafficLog(
            {logFile, traceFile}, [this] { return logging; }, [this] { return line; });
    }

    // Declared before the two paths, which are built from it in member order.
    TempFolder folder;
    const std::string logFile = folder / "VarloConsole.log";
    const std::string traceFile = folder / "VarloConsole.trace";
    bool logging = true;
    TrafficLog::Line line{"COM1", 38400};
    const uint8_t command[2] = {148, 0};
    const uint8_t reply[2] = {191, 10};
};

TEST_F(TrafficLogTest, RecordsGoToTheFileInOrderOnlyWhileLoggingIsOn) {
    TrafficLog log = MakeLog();
    log.Sent(command, 2);
    log.Received(reply, 2);
    // An empty send still leaves a record, with nothing after the word send.
    log.Sent(nullptr, 0);
    logging = false;
    log.Sent(command, 2);
    log.Received(reply, 2);

    EXPECT_EQ(ReadBytes(logFile), "\n\rsend 148,0\n\rBF 0A \n\rsend \n\r");
    EXPECT_FALSE(std::filesystem::exists(traceFile)) << "tracing is off from the start";
}

// What each line of the trace says after its stamp and gap.
std::vector<std::string> TracedEvents(const std::string& trace) {
    static const std::regex kLine(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \+\d+\.\d{3} ([^\r\n]*)\r\n)");
    std::vector<std::string> events;
    std::string rest = trace;
    std::smatch parts;
    // Each match must begin where the last ended, so a malformed line stops the loop and stays in
    // rest for the check below.
    while (std::regex_search(rest, parts, kLine, std::regex_constants::match_continuous)) {
        // The match points into rest, so the event is copied out before rest is replaced.
        events.push_back(parts[1]);
        rest = parts.suffix();
    }
    EXPECT_EQ(rest, "") << "not a trace line";
    return events;
}

TEST_F(TrafficLogTest, TheTraceNamesTheLineBeforeTheFirstSendAndAfterEachChangeOfIt) {
    // The trace has its own switch: it fills while the log file is never created.
    logging = false;
    TrafficLog log = MakeLog();
    log.SetTracing(true);
    log.Received(reply, 1);
    log.Sent(command, 2);
    log.Received(reply, 2);
    log.Sent(command, 1);
    line.baudRate = 9600;
    log.Sent(command, 1);
    log.SetTracing(false);
    log.Sent(command, 2);
    // Switching on again names the line anew, though it is still COM1 at 9600.
    log.SetTracing(true);
    log.Sent(command, 1);

    EXPECT_EQ(TracedEvents(ReadBytes(traceFile)),
              (std::vector<std::string>{"recv BF = 191", "line COM1 38400", "send 94 00 = 148,0",
                                        "recv BF 0A = 191,10", "send 94 = 148", "line COM1 9600",
                                        "send 94 = 148", "line COM1 9600", "send 94 = 148"}));
    EXPECT_FALSE(std::filesystem::exists(logFile));
}

}  // namespace
