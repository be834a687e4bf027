// How a send waits for its bytes to leave and how a close lets go of the line, on the system
// backend with a pseudo-terminal as the cable: the wait must depend on nothing of the process's
// signal handling, which belongs to the program (and to whatever started it), not to the port;
// the close must send nothing the equipment said back to it.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "CommPorts.h"
#include "PortMap.h"
#include "Pty.h"
#include "TempFolder.h"

namespace {

class CommPortPtySendCloseTest : public testing::Test {
protected:
    CommPortPtySendCloseTest() {
        map.Replace({{"COM5", pty.SlavePath()}});
        port.SetPortName("COM5");
    }

    TempFolder folder;  // lock files go here, never to the system's folder
    Pty pty;
    PortMap map;
    TCommPort port{MakeSystemCommDevice(map, HolderChecks{folder.path().string()})};
};

// No signal may be queued for this user (a low RLIMIT_SIGPENDING, many timers elsewhere): a wait
// that needs one must not take it as a reason to throw the bytes away.
TEST_F(CommPortPtySendCloseTest, ASendArrivesWholeWhereNoSignalCanBeQueued) {
    port.Open();
    rlimit former{};
    ASSERT_EQ(getrlimit(RLIMIT_SIGPENDING, &former), 0);
    rlimit none = former;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_SIGPENDING, &none), 0);
    // More than the far end's line discipline holds (4095 bytes): the rest waits in the pty.
    std::vector<uint8_t> bytes(10000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    std::string raised = "nothing raised";
    try {
        port.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    } catch (const std::exception& e) {
        raised = e.what();
    }
    ASSERT_EQ(setrlimit(RLIMIT_SIGPENDING, &former), 0);
    EXPECT_EQ(raised, "nothing raised");
    const std::vector<uint8_t> arrived = pty.ReadMaster(bytes.size(), kLinePatience);
    EXPECT_EQ(arrived.size(), bytes.size());
    EXPECT_TRUE(arrived == bytes) << "the bytes arrived changed";
}

// The program's handlers and blocked signals, as a launcher or the program set them.
struct SignalHandling {
    std::vector<struct sigaction> actions;
    sigset_t blocked{};
};

SignalHandling CurrentSignalHandling() {
    SignalHandling handling;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        struct sigaction action = {};
        sigaction(signal, nullptr, &action);
        handling.actions.push_back(action);
    }
    pthread_sigmask(SIG_SETMASK, nullptr, &handling.blocked);
    return handling;
}

TEST_F(CommPortPtySendCloseTest, ASendAndACloseLeaveTheProgramsSignalHandlingAlone) {
    const SignalHandling before = CurrentSignalHandling();
    const uint8_t bytes[] = {1, 2, 3};
    port.Write(bytes, 3);
    port.Close();
    EXPECT_EQ(pty.ReadMaster(3, kLinePatience), (std::vector<uint8_t>{1, 2, 3}));
    const SignalHandling after = CurrentSignalHandling();
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        SCOPED_TRACE(signal);
        const struct sigaction& was = before.actions[signal - 1];
        const struct sigaction& is = after.actions[signal - 1];
        EXPECT_EQ(is.sa_handler, was.sa_handler);
        EXPECT_EQ(is.sa_flags, was.sa_flags);
    }
    EXPECT_EQ(std::memcmp(&after.blocked, &before.blocked, sizeof before.blocked), 0);
}

// The equipment talks while the console does not read (its reading switched off): the line
// discipline fills, and the rest waits in the driver. None of it may be left on the line for the
// close to hand over: found cooked, the line would echo what waits, or, full, hold it as a line of
// input for the next program and take nothing more. Left empty, the line as found echoes the next
// byte the equipment sends, and nothing before it.
TEST_F(CommPortPtySendCloseTest, NothingTheEquipmentSaidWhileTheLineWasOursIsLeftOnIt) {
    pty.KeepSlaveOpen();  // the line stays as found, echoing, after the close
    port.Open();
    pty.WriteMaster(std::vector<uint8_t>(10000, 'x'));
    port.Close();
    const uint8_t marker = 'M';
    pty.WriteMaster({marker});
    const auto backBeforeMarker = pty.ReadMasterUntil(marker, kLinePatience);
    ASSERT_TRUE(backBeforeMarker) << "the line as found took nothing more";
    EXPECT_EQ(backBeforeMarker->size(), 0u) << "echoed back to the equipment";
}

}  // namespace
