// The port object on the system backend, with a pseudo-terminal as the cable: the test plays
// the far end on the master side.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "AtOnce.h"
#include "CaseName.h"
#include "CommPorts.h"
#include "IdleProcesses.h"
#include "PortMap.h"
#include "PtyPortFixture.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// kLinePatience as the time-out of a read of bytes that are due, in the port's milliseconds.
const auto kDueMs = static_cast<uint32_t>(milliseconds(kLinePatience).count());

// Waits until the port has `count` bytes waiting: bytes written on the master reach the slave
// through a worker of the kernel, a moment later. False when they never come.
bool BytesWaitingReach(TCommPort& port, int32_t count) {
    const Clock::time_point deadline = Clock::now() + kLinePatience;
    while (port.BytesWaiting() < count) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// Whether the thread of this process sleeps in the kernel, as one does in a read that waits for
// bytes ("S" in the state field of its stat, which follows the parenthesised command name).
bool AsleepInTheKernel(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), {});
    const size_t nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && stat.compare(nameEnd, 3, ") S") == 0;
}

TEST_F(CommPortPtyTest, OpenMakesTheLineRawAndCloseGivesTheDescriptorBack) {
    const size_t before = OpenDescriptorCount();
    port.Open();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(OpenDescriptorCount(), before + 1);

    const auto settings = pty.SlaveSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->speed, 9600u);
    EXPECT_EQ(settings->localFlags & (kICANON | kECHO | kISIG), 0u);
    EXPECT_EQ(settings->inputFlags & (kICRNL | kIXON), 0u);

    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(CommPortPtyTest, EveryByteValuePassesUnchangedBothWays) {
    // XON, XOFF, CR, LF, ^C and DEL would all be eaten or changed on a cooked line.
    const std::vector<uint8_t> bytes = {0x11, 0x13, 0x0D, 0x0A, 0x03, 0x7F, 0x00, 0xFF};
    port.Open();
    pty.WriteMaster(bytes);
    std::vector<uint8_t> received(bytes.size());
    port.ReadWithTimeout(received.data(), static_cast<int32_t>(received.size()), kDueMs, false);
    EXPECT_EQ(received, bytes);

    port.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(pty.ReadMaster(bytes.size(), kLinePatience), bytes);
}

TEST_F(CommPortPtyTest, SecondOpenerIsBusyAndTheExclusiveFlagGoesWithTheFirstClose) {
    TCommPort other(MakeSystemCommDevice(map, checks));  // another copy of the program, as it were
    other.SetPortName("COM5");
    port.Open();
    EXPECT_TRUE(pty.SlaveExclusive());

    EXPECT_EQ(MessageOf([&] { other.Open(); }), "Ошибка порта COM5: Порт занят. Код ошибки 5");
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.LastError(), 5u);
    EXPECT_TRUE(pty.SlaveExclusive());  // the refused opener must not clear the holder's flag

    port.Close();
    EXPECT_FALSE(pty.SlaveExclusive());
    other.Open();
    EXPECT_TRUE(other.IsOpen());
}

// The case of one port name of a table.
class CommPortPtyPortName : public CommPortPtyTest,
                            public testing::WithParamInterface<const char*> {};

std::string PortNameOf(const testing::TestParamInfo<const char*>& info) {
    return info.param;
}

// COM6 names a path that has gone, COM7 nothing.
using CommPortPtyNotInstalled = CommPortPtyPortName;

TEST_P(CommPortPtyNotInstalled, PortsTheSystemDoesNotHaveAreNotInstalled) {
    const std::string name = GetParam();
    map.Replace({{"COM6", (folder.path() / "gone").string()}});
    port.SetPortName(name);
    EXPECT_EQ(MessageOf([&] { port.Open(); }),
              "Ошибка порта " + name + ": Порт не установлен в системе. Код ошибки 2");
    EXPECT_FALSE(port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Names, CommPortPtyNotInstalled, testing::Values("COM6", "COM7"),
                         PortNameOf);

// COM8 names a plain file, COM9 a device that is no terminal.
using CommPortPtyNoTerminal = CommPortPtyPortName;

TEST_P(CommPortPtyNoTerminal, APathThatIsNoTerminalIsRefusedAndNeverWritten) {
    const std::string name = GetParam();
    const fs::path file = folder.path() / "notes.txt";
    std::ofstream(file) << "keep";
    map.Replace({{"COM8", file.string()}, {"COM9", "/dev/null"}});
    port.SetPortName(name);
    EXPECT_EQ(MessageOf([&] { port.Open(); }),
              "Ошибка порта " + name + ": Inappropriate ioctl for device. Код ошибки 25");
    EXPECT_FALSE(port.IsOpen());
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

INSTANTIATE_TEST_SUITE_P(Names, CommPortPtyNoTerminal, testing::Values("COM8", "COM9"), PortNameOf);

TEST_F(CommPortPtyTest, PermissionProblemIsReportedWithTheSystemTextNeverAsBusy) {
    // The slave may not be opened by anyone but root; the child gives up root if it has it.
    map.Replace({{"COM5", pty.SlavePath()}});
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        const bool dropped = geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
        const std::string message =
            dropped ? MessageOf([&] { port.Open(); }) : std::string("could not drop root");
        [[maybe_unused]] const ssize_t put = write(pipeFds[1], message.data(), message.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string message;
    char chunk[256];
    for (ssize_t got; (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        message.append(chunk, got);
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(message, "Ошибка порта COM5: Permission denied. Код ошибки 13");
}

TEST_F(CommPortPtyTest, QuietPollForOneByteGivesUpAfterItsTimeoutAndRestoresTheOldOne) {
    // A stored time-out far beyond what a loaded machine adds to the poll's 10 ms, so that the
    // two cannot be taken for each other.
    port.SetReadTimeout(kDueMs);
    port.Open();
    uint8_t byte = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(port.ReadWithTimeout(&byte, 1, 10, true));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(10));   // 1 byte x 2 ms at 9600 bit/s + 10 ms
    EXPECT_LT(elapsed, kLinePatience / 2);  // not the stored time-out
    EXPECT_EQ(port.ReadTimeout(), kDueMs);
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(CommPortPtyTest, RaisingReadThatTimesOutSaysTheDataDidNotCome) {
    uint8_t bytes[2] = {};
    pty.WriteMaster({42});
    port.Open();  // the opening purges what came before
    pty.WriteMaster({43});
    ASSERT_TRUE(BytesWaitingReach(port, 1));  // the read finds one byte in, the other never comes
    EXPECT_EQ(MessageOf([&] { port.ReadWithTimeout(bytes, 2, 20, false); }),
              "Ошибка порта COM5: Ожидаемые данные не пришли");
    EXPECT_EQ(bytes[0], 43);
    EXPECT_EQ(port.LastError(), comm::ERROR_COUNTER_TIMEOUT);
    EXPECT_EQ(port.ReadTimeout(), 0u);
}

TEST_F(CommPortPtyTest, WriteSendsTheBytes) {
    const uint8_t bytes[] = {148, 0};
    port.Write(bytes, 2);
    EXPECT_EQ(pty.ReadMaster(2, kLinePatience), (std::vector<uint8_t>{148, 0}));
}

// The console's reader goes from one timed read to the next without a pause; a write on another
// thread must still get the port between two of them, not wait for a gap that never comes.
TEST_F(CommPortPtyTest, AWriteGetsItsTurnBetweenTheReadsOfAReaderThatNeverPauses) {
    port.Open();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        uint8_t byte = 0;
        while (!stop)
            port.ReadWithTimeout(&byte, 1, 10, true);
    });
    std::vector<uint8_t> sent(20);
    std::future<void> writes = std::async(std::launch::async, [&] {
        for (size_t i = 0; i < sent.size(); ++i) {
            sent[i] = static_cast<uint8_t>(100 + i);
            port.Write(&sent[i], 1);
        }
    });
    // Each write waits for one read at most: 20 of 10 ms, far from the bound.
    const bool written = writes.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    stop = true;
    reader.join();
    writes.get();
    EXPECT_TRUE(written);
    EXPECT_EQ(pty.ReadMaster(sent.size(), kLinePatience), sent);
}

TEST_F(CommPortPtyTest, WaitingBytesAreCountedAndPurged) {
    EXPECT_EQ(port.BytesWaiting(), 0);
    port.Open();
    pty.WriteMaster({1, 2, 3});
    EXPECT_TRUE(BytesWaitingReach(port, 3));
    EXPECT_EQ(port.BytesWaiting(), 3);
    port.Purge();
    EXPECT_EQ(port.BytesWaiting(), 0);
}

class CommPortPtySpeed : public CommPortPtyTest, public testing::WithParamInterface<int32_t> {};

TEST_P(CommPortPtySpeed, TheLineRunsAtTheSpeedTheObjectSet) {
    port.SetBaudRate(GetParam());
    port.Open();
    EXPECT_EQ(pty.SlaveSpeed(), static_cast<uint32_t>(GetParam()));
    port.Close();
}

INSTANTIATE_TEST_SUITE_P(Speeds, CommPortPtySpeed, testing::Values(9600, 115200, 14400, 1200),
                         testing::PrintToStringParamName());

// A quiet read reports the hang-up by its result, any other by raising.
class CommPortHangUpTest : public testing::TestWithParam<bool> {};

// The kernel removes a pty slave's node when it releases the tty, which it may do after the last
// close has returned: waits, up to a generous bound, for the node to go.
bool WaitUntilGone(const std::string& path) {
    const int watch = inotify_init1(IN_CLOEXEC);
    if (inotify_add_watch(watch, path.c_str(), IN_DELETE_SELF) >= 0 && fs::exists(path)) {
        pollfd deleted{watch, POLLIN, 0};
        poll(&deleted, 1, 10000);
    }
    close(watch);
    return !fs::exists(path);
}

TEST_P(CommPortHangUpTest, FarSideClosingEndsTheReadAtOnceAndClosesThePort) {
    const bool quiet = GetParam();
    TempFolder folder;
    Pty pty;
    PortMap map;
    map.Replace({{"COM5", pty.SlavePath()}});
    TCommPort port(MakeSystemCommDevice(map, ChecksIn(folder)));
    port.SetPortName("COM5");
    port.SetReadTimeout(300);
    const size_t before = OpenDescriptorCount();
    port.Open();

    // The far side goes once the read is under way: this thread then has nothing else to wait
    // for.
    std::thread farSide([&, reader = gettid()] {
        while (!AsleepInTheKernel(reader))
            std::this_thread::sleep_for(milliseconds(1));
        pty.CloseMaster();
    });
    uint8_t byte = 0;
    const Clock::time_point start = Clock::now();
    const std::string outcome =
        MessageOf([&] { EXPECT_FALSE(port.ReadWithTimeout(&byte, 1, 20000, quiet)); });
    const auto elapsed = Clock::now() - start;
    farSide.join();

    EXPECT_EQ(outcome,
              quiet ? "nothing raised" : "Ошибка порта COM5: Неизвестная ошибка при приеме данных");
    EXPECT_LT(elapsed, milliseconds(10000));  // the read would have waited 20 s
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(OpenDescriptorCount(), before - 1);  // the master has gone as well
    EXPECT_EQ(port.ReadTimeout(), 300u);
    // The next transfer tries the device again, which has gone.
    ASSERT_TRUE(WaitUntilGone(pty.SlavePath()));
    EXPECT_EQ(MessageOf([&] { port.Write(&byte, 1); }),
              "Ошибка порта COM5: Порт не установлен в системе. Код ошибки 2");
}

INSTANTIATE_TEST_SUITE_P(Reads, CommPortHangUpTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Quiet" : "Raising";
                         });

TEST_F(CommPortPtyTest, TwoThreadsOpeningAtOnceLeaveExactlyOneDescriptor) {
    const size_t before = OpenDescriptorCount();
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        RunTwiceAtOnce([&] { port.Open(); });
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(OpenDescriptorCount(), before + 1);
        port.Close();
        EXPECT_EQ(OpenDescriptorCount(), before);
    }
}

// A setting that the line refuses (a speed of 0 or below typed into the dialog's speed box,
// data bits outside 5-8 in the settings file) leaves the port open, as its error says; the line
// must be raw all the same, and keep the settings the device had.
struct RefusedSetting {
    const char* name;
    int32_t rate;
    int32_t dataBits;
};

void PrintTo(const RefusedSetting& setting, std::ostream* out) {
    *out << setting.name;
}

class CommPortRefusedSettingTest : public testing::TestWithParam<RefusedSetting> {};

TEST_P(CommPortRefusedSettingTest, LineStaysRawAndAsTheDeviceHadIt) {
    const RefusedSetting& c = GetParam();
    TempFolder folder;
    Pty pty;  // as the kernel makes it: cooked, echoing, translating
    pty.KeepSlaveOpen();
    pty.SetSlaveSpeed(4800);
    PortMap map;
    map.Replace({{"COM5", pty.SlavePath()}});
    TCommPort port(MakeSystemCommDevice(map, ChecksIn(folder)));
    port.SetPortName("COM5");
    port.SetBaudRate(c.rate);
    port.SetDataBits(c.dataBits);

    EXPECT_EQ(MessageOf([&] { port.Open(); }),
              "Ошибка порта COM5: Не удается задать параметры. Код ошибки 22");
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(pty.SlaveSpeed(), 4800u);

    pty.WriteMaster({0x34, 0x32, 0x0D});
    std::vector<uint8_t> received(3);
    EXPECT_TRUE(port.ReadWithTimeout(received.data(), 3, kDueMs, true));
    EXPECT_EQ(received, (std::vector<uint8_t>{0x34, 0x32, 0x0D}));
    EXPECT_EQ(pty.ReadMaster(4, milliseconds(100)), std::vector<uint8_t>{}) << "echoed";

    const uint8_t sent[] = {0x0A, 0x41};
    port.Write(sent, 2);
    // The two bytes as sent: a translating line would put a CR before the LF.
    EXPECT_EQ(pty.ReadMaster(2, kLinePatience), (std::vector<uint8_t>{0x0A, 0x41}));
    EXPECT_EQ(pty.ReadMaster(1, milliseconds(100)), std::vector<uint8_t>{}) << "more than sent";

    // End of file, interrupt and XOFF are bytes like any other.
    pty.WriteMaster({0x04, 0x03, 0x13, 0x41});
    std::vector<uint8_t> more(4);
    EXPECT_TRUE(port.ReadWithTimeout(more.data(), 4, kDueMs, true));
    EXPECT_EQ(more, (std::vector<uint8_t>{0x04, 0x03, 0x13, 0x41}));
    EXPECT_TRUE(port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Settings, CommPortRefusedSettingTest,
                         testing::Values(RefusedSetting{"speed 0", 0, 8},
                                         RefusedSetting{"speed -1", -1, 8},
                                         RefusedSetting{"4 data bits", 9600, 4},
                                         RefusedSetting{"9 data bits", 9600, 9}),
                         RowName());

// A line prepared with stty crtscts and inpck keeps its hardware flow control through the
// opening and every setter that a pty takes (it refuses parity and data bits other than 8: the
// fake device shows those). Parity checking stays the port's: on the line it would turn a byte
// with a parity error into 0x00, so it is off while the port holds the line, and back when the
// line is left.
TEST_F(CommPortPtyTest, HardwareFlowControlAndParityCheckOfTheLineSurviveOpenAndEverySetter) {
    pty.SetSlaveFlags(kINPCK, kCRTSCTS);
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"open", [] {}},
        {"speed", [&] { port.SetBaudRate(19200); }},
        {"stop bits",
         [&] {
             port.SetStopBits(2);
             port.Close();
         }},
        {"read time-out", [&] { port.SetReadTimeout(500); }},
        {"close", [&] { port.Close(); }},
    };
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        step();
        EXPECT_EQ(MessageOf([&] { port.Open(); }), "nothing raised");
        const auto settings = pty.SlaveSettings();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->inputFlags & kINPCK, 0u);
        EXPECT_EQ(settings->controlFlags & kCRTSCTS, kCRTSCTS);
    }
    port.Close();
    const auto left = pty.SlaveSettings();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->inputFlags & kINPCK, kINPCK);
    EXPECT_EQ(left->controlFlags & kCRTSCTS, kCRTSCTS);
}

// The line goes back to what it was before the port took it: another program, or the next
// opening, finds it as it was.
TEST_F(CommPortPtyTest, CloseLeavesTheLineAsItWasFound) {
    pty.SetSlaveSpeed(1200);
    const auto before = pty.SlaveSettings();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->localFlags & kECHO, kECHO);
    port.SetBaudRate(9600);
    port.Open();
    const uint8_t byte = 0x55;
    port.Write(&byte, 1);
    port.Close();
    EXPECT_EQ(pty.ReadMaster(1, kLinePatience), std::vector<uint8_t>{0x55});
    const auto after = pty.SlaveSettings();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->speed, before->speed);
    EXPECT_EQ(after->inputFlags, before->inputFlags);
    EXPECT_EQ(after->localFlags, before->localFlags);
    EXPECT_EQ(after->controlFlags, before->controlFlags);
}

// Runs the calling thread on one processor at real-time priority, where nothing of normal
// priority (the machine's load, the kernel's worker that passes received bytes to the line
// discipline) takes the processor from it; undone by the destructor.
class RealTimeOn {
public:
    explicit RealTimeOn(int processor) {
        pthread_getaffinity_np(pthread_self(), sizeof formerSet_, &formerSet_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        const sched_param priority{1};
        granted_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0 &&
                   pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    }
    ~RealTimeOn() {
        const sched_param normal{0};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
        pthread_setaffinity_np(pthread_self(), sizeof formerSet_, &formerSet_);
    }
    RealTimeOn(const RealTimeOn&) = delete;
    RealTimeOn& operator=(const RealTimeOn&) = delete;

    bool Granted() const { return granted_; }

private:
    cpu_set_t formerSet_{};
    bool granted_ = false;
};

// A line in its first, cooked state echoes whatever the equipment sends until it is made raw,
// so nothing slow (the search for other holders among a thousand processes here) may come
// between opening it and making it raw. The equipment talks from the moment the line is opened,
// on a processor of its own, at real-time priority as a line does whatever the load; the console
// opens on the other, also at real-time priority, so that only its own work between the two
// steps can let the line discipline echo. Anything the equipment gets back before the console's
// own byte is echo.
TEST_F(CommPortPtyTest, EquipmentTalkingWhileTheLineOpensGetsNothingBack) {
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "the equipment needs a processor of its own";
    const IdleProcesses idle(1000);
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, pty.SlavePath().c_str(), IN_OPEN), 0);
    int opened[2];
    ASSERT_EQ(pipe(opened), 0);
    std::atomic<bool> equipmentOnTime = false;
    std::thread equipment([&] {
        const RealTimeOn realTime(1);
        equipmentOnTime = realTime.Granted();
        pollfd events[2] = {{watch, POLLIN, 0}, {opened[0], POLLIN, 0}};
        if (poll(events, 2, -1) <= 0 || !(events[0].revents & POLLIN))
            return;
        const std::vector<uint8_t> chatter(16, 'x');
        for (int sent = 0; sent < 256; ++sent) {
            pollfd done{opened[0], POLLIN, 0};
            if (poll(&done, 1, 0) != 0)
                break;
            pty.WriteMaster(chatter);
        }
    });
    std::string raised;
    bool consoleOnTime = false;
    {
        const RealTimeOn realTime(0);
        consoleOnTime = realTime.Granted();
        raised = MessageOf([&] { port.Open(); });
    }
    ASSERT_EQ(write(opened[1], "o", 1), 1);
    equipment.join();
    close(opened[0]);
    close(opened[1]);
    close(watch);
    if (!consoleOnTime || !equipmentOnTime)
        GTEST_SKIP() << "real-time priority is not allowed here";
    ASSERT_EQ(raised, "nothing raised");

    const uint8_t marker = 'Z';
    port.Write(&marker, 1);
    const auto backBeforeMarker = pty.ReadMasterUntil(marker, kLinePatience);
    ASSERT_TRUE(backBeforeMarker) << "the console's byte never arrived";
    EXPECT_EQ(backBeforeMarker->size(), 0u) << "echoed back to the equipment";
}

// Equipment that never takes the bytes (flow control holding the line; here nobody reads the far
// end) must not hang a send: the write ends at its time-out with the bytes that left.
TEST_F(CommPortPtyTest, AWriteTheLineCannotTakeEndsAtItsTimeOut) {
    const CommHandle handle = device->CreateFile("\\\\.\\COM5");
    ASSERT_NE(handle, comm::INVALID_HANDLE_VALUE);
    CommTimeouts timeouts;
    timeouts.WriteTotalTimeoutConstant = 300;
    ASSERT_TRUE(device->SetCommTimeouts(handle, timeouts));
    const std::vector<uint8_t> bytes(256 * 1024, 0x55);
    const auto size = static_cast<uint32_t>(bytes.size());
    uint32_t written = 0;
    uint32_t error = 0;  // the last error belongs to the writing thread
    auto writing = std::async(std::launch::async, [&] {
        device->WriteFile(handle, bytes.data(), size, written);
        error = device->GetLastError();
    });
    const bool ended = writing.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended)
        pty.CloseMaster();  // ends the write, so that the test can report it
    ASSERT_TRUE(ended) << "the write never ended";
    writing.get();
    EXPECT_LT(written, size);
    EXPECT_EQ(error, comm::ERROR_COUNTER_TIMEOUT);
    EXPECT_TRUE(device->CloseHandle(handle));
}

}  // namespace
