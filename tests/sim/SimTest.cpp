// Runs the built varlo-sim and talks to it through the link it makes, as the console does.
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "IniFile.h"
#include "SimProcess.h"
#include "StreamPayload.h"

namespace {

using namespace sim_test;

// "3_mask_0_echo": the row's place and its command line, for the name of a case.
std::string ArgumentsName(size_t index, const std::vector<std::string>& args) {
    // An empty argument list leaves the text empty, and the case is then named by its index alone,
    // as "0_".
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return CaseName(index, text);
}

// One command line and the speeds at which its sim must answer the probe; at the other speeds
// tried only the echoed marker may come back.
struct ProbeRow {
    std::vector<std::string> args;
    std::vector<speed_t> answering;
};
// The first row repeats --speed: both values must count, not just the last one.
const ProbeRow kProbeRows[] = {
    {{"--speed", "115200", "--speed", "57600", "--echo"}, {B115200, B57600}},
    // Without --speed it hears at the console's own default speed.
    {{"--echo"}, {B38400}},
};

class SimProbe : public SimTest, public testing::WithParamInterface<ProbeRow> {};

// GoogleTest finds this by the row's type when it prints a parameter; without it a failure would
// show the struct as raw bytes.
void PrintTo(const ProbeRow& row, std::ostream* out) {
    *out << testing::PrintToString(row.args);
}

TEST_P(SimProbe, AnswersTheProbeOnlyAtItsSpeeds) {
    const ProbeRow& row = GetParam();
    // An echoed byte after the probe shows that the sim has dealt with the probe, so a
    // missing answer needs no waiting.
    constexpr uint8_t kMarker = 0x55;
    struct Speed {
        const char* name;
        speed_t speed;
    };
    // One running sim goes through all of these in turn. The first speed comes again at the end,
    // to show that the sim still answers there after the line has been at speeds it does not hear.
    const Speed tried[] = {{"115200", B115200},      {"57600", B57600}, {"38400", B38400},
                           {"19200", B19200},        {"9600", B9600},   {"4800", B4800},
                           {"115200 again", B115200}};
    auto sim = StartSim(row.args);
    ConsoleEnd line(link_);
    for (const auto& speed : tried) {
        SCOPED_TRACE(speed.name);
        line.SetSpeed(speed.speed);
        line.Write({191, kMarker});
        const bool answers = std::ranges::find(row.answering, speed.speed) != row.answering.end();
        // With the first row, 57600 gives 191, 85 and 38400 gives 85 alone. A wrong answer at
        // 38400 would arrive ahead of the marker and take its place in the one-byte read.
        const Bytes expected = answers ? Bytes{191, kMarker} : Bytes{kMarker};
        EXPECT_EQ(line.Read(expected.size()), expected);
    }
    EXPECT_EQ(sim->Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SimProbe, testing::ValuesIn(kProbeRows),
                         [](const testing::TestParamInfo<ProbeRow>& info) {
                             return ArgumentsName(info.index, info.param.args);
                         });

// The bytes go out in one write, and the expected ones must come back in this order, replies and
// echoes mixed as their causes were sent.
struct ReplyRow {
    std::vector<std::string> args;
    Bytes sent;
    Bytes expected;
};
// The byte after 148 in the query's answer is the mask, 3 when --mask is absent. With --echo,
// bytes that are not commands come back in their place among the replies. The last two rows show
// that a command left unanswered is not echoed either: with --no-query-reply, 191, 148, 1 gives
// 191, 1, and with --silent it gives just 1.
const ReplyRow kReplyRows[] = {
    // Other bytes are ignored: had 0x55 been sent back, it would come first.
    {{}, {0x55, 191, 148, 0x01}, {191, 148, 3, 0, 0, 0, 0}},
    {{"--mask", "255"}, {191, 148}, {191, 148, 255, 0, 0, 0, 0}},
    {{"--mask", "0", "--echo"}, {0x55, 191, 148, 0x01}, {0x55, 191, 148, 0, 0, 0, 0, 0, 0x01}},
    {{"--no-query-reply", "--echo"}, {191, 148, 0x01}, {191, 0x01}},
    {{"--silent", "--echo"}, {191, 148, 0x01}, {0x01}},
};

class SimReplies : public SimTest, public testing::WithParamInterface<ReplyRow> {};

void PrintTo(const ReplyRow& row, std::ostream* out) {
    *out << testing::PrintToString(row.args);
}

TEST_P(SimReplies, RepliesOfEachKindOfController) {
    const ReplyRow& row = GetParam();
    auto sim = StartSim(row.args);
    ConsoleEnd line(link_);
    line.SetSpeed(B38400);
    line.Write(row.sent);
    EXPECT_EQ(line.Read(row.expected.size()), row.expected);
    EXPECT_EQ(sim->Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SimReplies, testing::ValuesIn(kReplyRows),
                         [](const testing::TestParamInfo<ReplyRow>& info) {
                             return ArgumentsName(info.index, info.param.args);
                         });

TEST_F(SimTest, RegistersItsLinkInThePortsSectionWhileItRuns) {
    const auto iniFile = (folder_ / "VarloConsole.ini").string();
    // COM7 already has an entry and Detect has none, so the comparison at the end covers both
    // cases: an old value put back and an added key taken out. The CR LF ends and the other
    // entries must survive as well.
    const std::string original =
        "[Settings]\r\nPort=COM7\r\n[Ports]\r\nCOM2=/dev/ttyUSB0\r\nCOM7=/dev/ttyACM0\r\n";
    std::ofstream(iniFile, std::ios::binary) << original;
    // The name is given in lower case; the ready line and the settings file must both have it as
    // COM7.
    auto sim = StartSim({"--ini", iniFile, "--com", "com7", "--no-detect"});
    ASSERT_TRUE(ready_);
    // The matches are iterators into *ready_, not copies, so that string must stay unchanged while
    // parts is in use. The first group is the link, the second what the link points to.
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(*ready_, parts, std::regex("varlo-sim: COM7 -> (.*) -> (.*)")));
    EXPECT_EQ(parts[1], link_.string());
    EXPECT_EQ(fs::read_symlink(link_), parts[2].str());

    TIniFile ini(iniFile);
    EXPECT_EQ(ini.ReadString("Ports", "COM7", ""), link_.string());
    EXPECT_EQ(ini.ReadString("Ports", "Detect", ""), "0");
    EXPECT_EQ(ini.ReadString("Ports", "COM2", ""), "/dev/ttyUSB0");
    EXPECT_EQ(ini.ReadString("Settings", "Port", ""), "COM7");

    EXPECT_EQ(sim->Stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
    // The file is read only after Stop has returned, since the sim puts the old entries back as it
    // ends.
    std::ifstream after(iniFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), original);
}

TEST_F(SimTest, LeavesAPortsEntryThatAnotherSimHasTaken) {
    const auto iniFile = (folder_ / "VarloConsole.ini").string();
    auto sim = StartSim({"--ini", iniFile, "--com", "COM3"});
    TIniFile ini(iniFile);
    // Changes the entry while the sim runs, as a second sim on the same name would. The first one
    // must then see that the value is no longer its own link and leave it alone when it stops.
    ini.WriteString("Ports", "COM3", "/tmp/another-line");
    EXPECT_EQ(sim->Stop(), 0);
    EXPECT_EQ(ini.ReadString("Ports", "COM3", ""), "/tmp/another-line");
}

TEST_F(SimTest, TwoSimsOnOneFileLeaveItAsTheyFoundItInEitherStopOrder) {
    const auto iniFile = (folder_ / "VarloConsole.ini").string();
    const std::string original = "[Ports]\r\nCOM9=/dev/ttyUSB0\r\n";
    for (const bool firstStopsFirst : {true, false}) {
        SCOPED_TRACE(firstStopsFirst ? "first stops first" : "second stops first");
        // Each round starts from a fresh file, so what one stop order leaves behind cannot hide a
        // failure in the other.
        std::ofstream(iniFile, std::ios::binary) << original;
        SimProcess first(
            {"--link", (folder_ / "a").string(), "--ini", iniFile, "--com", "COM1", "--no-detect"});
        // Waiting for the first sim's line before starting the second fixes the order in which
        // they write to the file, on which the expected list below depends.
        ASSERT_TRUE(first.ReadLine());
        SimProcess second(
            {"--link", (folder_ / "b").string(), "--ini", iniFile, "--com", "COM3", "--no-detect"});
        ASSERT_TRUE(second.ReadLine());
        const TIniFile ini(iniFile);
        // The list is in file order. The first sim adds COM1 and Detect; the second finds Detect
        // there already and adds only COM3.
        EXPECT_EQ(ini.ReadSectionValues("Ports"), (std::vector<std::pair<std::string, std::string>>{
                                                      {"COM9", "/dev/ttyUSB0"},
                                                      {"COM1", (folder_ / "a").string()},
                                                      {"Detect", "0"},
                                                      {"COM3", (folder_ / "b").string()}}));

        // In the first round the sim that added Detect ends while the other still runs, so the
        // file need be back to its original only once both have stopped.
        EXPECT_EQ((firstStopsFirst ? first : second).Stop(), 0);
        EXPECT_EQ((firstStopsFirst ? second : first).Stop(), 0);
        std::ifstream after(iniFile, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), original);
    }
}

TEST_F(SimTest, EndsCleanlyOnEachStopSignal) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        auto sim = StartSim({});
        // Shows that the link was there, so that its absence after the stop means the sim removed
        // it.
        ASSERT_TRUE(fs::is_symlink(link_));
        EXPECT_EQ(sim->Stop(signal), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
    }
}

TEST_F(SimTest, ReplacesALeftoverLinkButNoOtherFile) {
    // A link whose target does not exist, as a sim that was killed would leave behind.
    fs::create_symlink(folder_ / "gone", link_);
    auto sim = StartSim({});
    EXPECT_NE(fs::read_symlink(link_), folder_ / "gone");
    ConsoleEnd line(link_);
    line.SetSpeed(B38400);
    line.Write({191});
    EXPECT_EQ(line.Read(1), Bytes{191});
    EXPECT_EQ(sim->Stop(), 0);

    // Stopping the first sim has removed the link, so this makes a regular file at that path. Were
    // the link still there, the stream would write through it instead.
    std::ofstream(link_) << "not a line";
    SimProcess refused({"--link", link_.string()});
    // A line that cannot be made ends the sim with 1; 2 is for a command line it refuses.
    EXPECT_EQ(refused.WaitForExit(), 1);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link_)));
}

// --ini and --com are refused without each other, and --no-detect alone. COM0 and COM100 lie
// beyond the two ends of the accepted numbers, and 256 is one more than a mask byte holds. The row
// with --bogus before --help shows that arguments are taken in order: the bad one is met first and
// help does not rescue it, whereas whatever follows --help is ignored.
const std::vector<std::string> kBadCommandLines[] = {
    {"--ini", "x.ini"},
    {"--com", "COM3"},
    {"--no-detect"},
    {"--ini", "x.ini", "--com", "COM0"},
    {"--ini", "x.ini", "--com", "COM100"},
    {"--ini", "x.ini", "--com", "LPT1"},
    {"--mask", "256"},
    {"--speed", "0"},
    {"--stream", "fast"},
    {"--stream", "1000:0"},
    {"--stream-now", "-1"},
    {"--bogus", "--help"},
    {"--bogus"},
    {"stray"},
};

class SimBadCommandLine : public SimTest,
                          public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(SimBadCommandLine, IsRefused) {
    SimProcess sim(GetParam());
    EXPECT_EQ(sim.WaitForExit(), 2);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SimBadCommandLine, testing::ValuesIn(kBadCommandLines),
                         [](const testing::TestParamInfo<std::vector<std::string>>& info) {
                             return ArgumentsName(info.index, info.param);
                         });

// The pattern must match the whole first line, not just a part of it.
struct InfoRow {
    std::vector<std::string> args;
    std::string firstLine;  // a pattern
};
const InfoRow kInfoRows[] = {
    {{"--help"}, "Usage: varlo-sim \\[OPTION\\]\\.\\.\\."},
    {{"--version"}, "varlo-sim [0-9]+\\.[0-9]+\\.[0-9]+"},
    // What follows them is not looked at.
    {{"--help", "--speed", "0"}, "Usage: .*"},
    {{"--version", "stray"}, "varlo-sim [0-9.]+"},
};

class SimInformation : public SimTest, public testing::WithParamInterface<InfoRow> {};

void PrintTo(const InfoRow& row, std::ostream* out) {
    *out << testing::PrintToString(row.args);
}

TEST_P(SimInformation, HelpAndVersionPrintAndEndWithoutMakingALineOrTouchingTheFile) {
    const InfoRow& row = GetParam();
    const auto iniFile = (folder_ / "VarloConsole.ini").string();
    // These arguments alone would make a link and register it, so the checks at the end show that
    // the option added after them stopped both. The settings file does not exist beforehand;
    // merely creating it would be a failure.
    const std::vector<std::string> line = {"--link", link_.string(), "--ini",
                                           iniFile,  "--com",        "COM1"};
    std::vector<std::string> args = line;
    args.insert(args.end(), row.args.begin(), row.args.end());
    SimProcess sim(args);
    const auto first = sim.ReadLine();
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::regex_match(*first, std::regex(row.firstLine))) << *first;
    EXPECT_EQ(sim.WaitForExit(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
    EXPECT_FALSE(fs::exists(iniFile));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SimInformation, testing::ValuesIn(kInfoRows),
                         [](const testing::TestParamInfo<InfoRow>& info) {
                             return ArgumentsName(info.index, info.param.args);
                         });

TEST_F(SimTest, StreamsThePayloadFromTheFirstByteHeard) {
    // 10000 bytes fit in the pty, so none can be lost even if this test reads late.
    auto sim = StartSim({"--stream", "5000:2"});
    ConsoleEnd line(link_);
    EXPECT_TRUE(line.Read(1, 200ms).empty()) << "streaming before the line said anything";

    // 5000:2 stands for 10000 bytes in all. The byte sent is not a command, so hearing anything at
    // all is enough to start the stream.
    line.Write({0x01});
    const Bytes received = line.Read(10000);
    // ASSERT rather than EXPECT here and in the loop: a short read ends the test at once, and a
    // shifted stream is reported at its first wrong byte instead of thousands of times.
    ASSERT_EQ(received.size(), 10000u);
    for (size_t i = 0; i < received.size(); ++i) {
        ASSERT_EQ(received[i], StreamByte(i)) << "at " << i;
    }
    EXPECT_EQ(sim->ReadLine(), "varlo-sim: stream: 10000 bytes written, 0 lost");
}

TEST_F(SimTest, StreamNowStartsWithoutWaitingForAByte) {
    auto sim = StartSim({"--stream-now", "5000:1"});
    ConsoleEnd line(link_);
    // Nothing has been written to the line before this read, so the bytes can only come from a
    // stream that started by itself.
    const Bytes received = line.Read(5000);
    ASSERT_EQ(received.size(), 5000u);
    for (size_t i = 0; i < received.size(); ++i) {
        ASSERT_EQ(received[i], StreamByte(i)) << "at " << i;
    }
    EXPECT_EQ(sim->ReadLine(), "varlo-sim: stream: 5000 bytes written, 0 lost");
}

TEST_F(SimTest, StreamCountsWhatTheLineCouldNotTakeAsLost) {
    auto sim = StartSim({"--stream", "100000:1"});
    ConsoleEnd line(link_);
    line.Write({0x01});

    // The report is awaited before anything is read from the line, so the pty fills up and the sim
    // has to drop the rest.
    const auto report = sim->ReadLine();
    ASSERT_TRUE(report);
    std::smatch counts;
    ASSERT_TRUE(std::regex_match(
        *report, counts, std::regex("varlo-sim: stream: (\\d+) bytes written, (\\d+) lost")));
    const auto written = std::stoull(counts[1]);
    const auto lost = std::stoull(counts[2]);
    // Each byte of the stream must be counted once, as written or as lost. How many fall on each
    // side depends on the pty, so only the sum is exact.
    EXPECT_EQ(written + lost, 100000u);
    EXPECT_GT(lost, 0u) << "a pty holds far less than 100000 bytes";

    const Bytes received = line.Read(written);
    EXPECT_EQ(received.size(), written);
    // Compares only the start of the stream, which goes in before the pty is full. After the first
    // loss a received byte no longer stands at its own index, so later ones cannot be checked this
    // way.
    for (size_t i = 0; i < std::min<size_t>(received.size(), 4096); ++i) {
        ASSERT_EQ(received[i], StreamByte(i)) << "at " << i;
    }
}

// A frame is its number in four bytes, highest first, then 256 values. In frame 0 the values run
// from 0 at index 4 to 255 at index 259.
TEST(StreamPayload, FramesCarryTheirNumberThenEveryByteValue) {
    EXPECT_EQ(StreamByte(0), 0);
    EXPECT_EQ(StreamByte(4), 0);
    EXPECT_EQ(StreamByte(259), 255);
    // Four different bytes in the number make a wrong byte order visible. The values start from
    // the number's low byte, here 4, and wrap past 255 to end at 3. The 64-bit type matters: this
    // frame starts at 16909060 * 260, which is more than 32 bits hold.
    const uint64_t frame = 0x01020304;
    const uint64_t start = frame * kStreamFrameSize;
    EXPECT_EQ((Bytes{StreamByte(start), StreamByte(start + 1), StreamByte(start + 2),
                     StreamByte(start + 3), StreamByte(start + 4), StreamByte(start + 5)}),
              (Bytes{1, 2, 3, 4, 4, 5}));
    EXPECT_EQ(StreamByte(start + kStreamFrameSize - 1), 3);
}

}  // namespace
