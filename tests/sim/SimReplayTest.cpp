// varlo-sim playing the equipment of a recorded trace or log over its line.
#include <termios.h>

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "SimProcess.h"

namespace {

using namespace sim_test;

// Adds to SimTest a way to hand the sim a recording: the text becomes a file in the test's folder
// and its path goes after --replay.
class SimReplay : public SimTest {
protected:
    // Binary mode keeps the CR LF line ends as written. The temporary stream closes at the end of
    // its statement, so the file is complete before a sim opens it.
    std::string Recorded(const std::string& name, const std::string& text) {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

const char kTrace[] =
    "2026-12-18 14:02:11.041 +0.000 line COM1 9600\r\n"
    "2026-12-18 14:02:11.123 +0.082 send BF = 191\r\n"
    "2026-12-18 14:02:11.423 +0.300 recv BF = 191\r\n"
    "2026-12-18 14:02:13.950 +2.527 send 94 00 = 148,0\r\n"
    "2026-12-18 14:02:13.962 +0.012 recv 94 05 00 00 00 00 = 148,5,0,0,0,0\r\n";

// The trace's speed is not the sim's default one: an answer at all shows that it was taken.
TEST_F(SimReplay, AnswersRecordedCommandsAfterTheirDelayAtTheRecordedSpeed) {
    auto sim = StartSim({"--replay", Recorded("site.trace", kTrace)});
    ConsoleEnd line(link_);
    line.SetSpeed(B9600);
    // An unrecorded command is not answered: the query's answer is the first thing back.
    line.Write({7, 148, 0});
    EXPECT_EQ(line.Read(6), (Bytes{148, 5, 0, 0, 0, 0}));

    // The clock starts before the write, so a slow machine can only lengthen the measured time;
    // that is why only a lower bound is checked.
    const auto sent = Clock::now();
    line.Write({191});
    EXPECT_EQ(line.Read(1), Bytes{191});
    EXPECT_GE(Clock::now() - sent, 300ms) << "the reply came before its recorded delay";
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(SimReplay, PlaysALogAtTheSpeedItIsGiven) {
    // This log names no speed, so --speed gives it. Its sent byte is in decimal and its received
    // ones are in hex: BF 01 is expected back as 191, 1.
    auto sim = StartSim(
        {"--replay", Recorded("VarloConsole.log", "\n\rsend 191\n\rBF 01 "), "--speed", "19200"});
    ConsoleEnd line(link_);
    line.SetSpeed(B19200);
    line.Write({191});
    EXPECT_EQ(line.Read(2), (Bytes{191, 1}));
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(SimReplay, AMalformedRecordingIsToldWithItsFileAndLineAndNoLineIsMade) {
    const std::string path = Recorded("site.trace", std::string(kTrace) + "garbage\r\n");
    SimProcess sim({"--link", link_.string(), "--replay", path}, SimProcess::Errors::Read);
    const auto message = sim.ReadLine();
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("varlo-sim: " + path + ": line 6: ")) << *message;
    EXPECT_EQ(sim.WaitForExit(), 1);
    // symlink_status looks at the link itself; following it would report a dangling link as
    // absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

TEST_F(SimReplay, DoesNotTakeTheOptionsOfTheSimulatedController) {
    // x.trace is not created here, so a message about the option shows that the options are judged
    // before the recording is opened.
    for (const char* option : {"--echo", "--silent"}) {
        SimProcess sim({"--replay", "x.trace", option}, SimProcess::Errors::Read);
        const auto message = sim.ReadLine();
        ASSERT_TRUE(message);
        EXPECT_EQ(*message, std::string("varlo-sim: --replay plays the recorded equipment and "
                                        "does not take ") +
                                option);
        EXPECT_EQ(sim.WaitForExit(), 2);
    }
}

}  // namespace
