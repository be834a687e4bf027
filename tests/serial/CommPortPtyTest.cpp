// The port object on the system backend, with a pseudo-terminal as the cable: the test plays
// the far end on the master side.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <thread>

#include "AtOnce.h"
#include "CaseName.h"
#include "CommPorts.h"
#include "PortMap.h"
#include "Pty.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kICANON = 0000002;  // the kernel's c_lflag and c_iflag bits
constexpr uint32_t kECHO = 0000010;
constexpr uint32_t kISIG = 0000001;
constexpr uint32_t kICRNL = 0000400;
constexpr uint32_t kIXON = 0002000;
constexpr uint32_t kINPCK = 0000020;
constexpr uint32_t kCRTSCTS = 020000000000;

// Lock files go to a folder of the test's own, never to the system's.
HolderChecks ChecksIn(const TempFolder& folder) {
    const fs::path lockFolder = folder.path() / "lock";
    fs::create_directories(lockFolder);
    return HolderChecks{lockFolder.string()};
}

// COM5 is a link to the pty's slave, as the settings file's Ports section would name it.
class CommPortPtyTest : public testing::Test {
protected:
    CommPortPtyTest() {
        pty.LinkAs(LinkPath());
        pty.KeepSlaveOpen();
        map.Replace({{"COM5", LinkPath()}});
        port.SetPortName("COM5");
    }

    std::string LinkPath() const { return (folder.path() / "ttyVarlo").string(); }
    std::string LockPath(const std::string& name) const { return checks.lockFolder + "/" + name; }
    // The lock file of the convention for the pty's slave: LCK..3 for /dev/pts/3.
    std::string SlaveLockPath() const {
        return LockPath("LCK.." + fs::path(pty.SlavePath()).filename().string());
    }

    TempFolder folder;
    Pty pty;
    PortMap map;
    HolderChecks checks = ChecksIn(folder);
    std::shared_ptr<CommDevice> device = MakeSystemCommDevice(map, checks);
    TCommPort port{device};
};

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "nothing raised";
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
    port.ReadWithTimeout(received.data(), static_cast<int32_t>(received.size()), 2000, false);
    EXPECT_EQ(received, bytes);

    port.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(pty.ReadMaster(bytes.size(), milliseconds(2000)), bytes);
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
    port.SetReadTimeout(300);
    port.Open();
    uint8_t byte = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(port.ReadWithTimeout(&byte, 1, 10, true));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(10));   // 1 byte x 2 ms at 9600 bit/s + 10 ms
    EXPECT_LT(elapsed, milliseconds(280));  // not the stored 300 ms
    EXPECT_EQ(port.ReadTimeout(), 300u);
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(CommPortPtyTest, RaisingReadThatTimesOutSaysTheDataDidNotCome) {
    uint8_t bytes[2] = {};
    pty.WriteMaster({42});
    port.Open();  // the opening purges what came before
    pty.WriteMaster({43});
    EXPECT_EQ(MessageOf([&] { port.ReadWithTimeout(bytes, 2, 20, false); }),
              "Ошибка порта COM5: Ожидаемые данные не пришли");
    EXPECT_EQ(bytes[0], 43);
    EXPECT_EQ(port.LastError(), comm::ERROR_COUNTER_TIMEOUT);
    EXPECT_EQ(port.ReadTimeout(), 0u);
}

TEST_F(CommPortPtyTest, WriteSendsTheBytes) {
    const uint8_t bytes[] = {148, 0};
    port.Write(bytes, 2);
    EXPECT_EQ(pty.ReadMaster(2, milliseconds(2000)), (std::vector<uint8_t>{148, 0}));
}

TEST_F(CommPortPtyTest, WaitingBytesAreCountedAndPurged) {
    EXPECT_EQ(port.BytesWaiting(), 0);
    port.Open();
    pty.WriteMaster({1, 2, 3});
    const Clock::time_point deadline = Clock::now() + milliseconds(2000);
    while (port.BytesWaiting() < 3 && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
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

    std::thread farSide([&] {
        std::this_thread::sleep_for(milliseconds(100));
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
    EXPECT_TRUE(port.ReadWithTimeout(received.data(), 3, 2000, true));
    EXPECT_EQ(received, (std::vector<uint8_t>{0x34, 0x32, 0x0D}));
    EXPECT_EQ(pty.ReadMaster(4, milliseconds(100)), std::vector<uint8_t>{}) << "echoed";

    const uint8_t sent[] = {0x0A, 0x41};
    port.Write(sent, 2);
    EXPECT_EQ(pty.ReadMaster(3, milliseconds(300)), (std::vector<uint8_t>{0x0A, 0x41}));

    // End of file, interrupt and XOFF are bytes like any other.
    pty.WriteMaster({0x04, 0x03, 0x13, 0x41});
    std::vector<uint8_t> more(4);
    EXPECT_TRUE(port.ReadWithTimeout(more.data(), 4, 2000, true));
    EXPECT_EQ(more, (std::vector<uint8_t>{0x04, 0x03, 0x13, 0x41}));
    EXPECT_TRUE(port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Settings, CommPortRefusedSettingTest,
                         testing::Values(RefusedSetting{"speed 0", 0, 8},
                                         RefusedSetting{"speed -1", -1, 8},
                                         RefusedSetting{"4 data bits", 9600, 4},
                                         RefusedSetting{"9 data bits", 9600, 9}),
                         RowName());

// A line prepared with stty crtscts and inpck keeps both through the opening and every setter
// that a pty takes (it refuses parity and data bits other than 8: the fake device shows those).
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
        EXPECT_EQ(settings->inputFlags & kINPCK, kINPCK);
        EXPECT_EQ(settings->controlFlags & kCRTSCTS, kCRTSCTS);
    }
}

TEST_F(CommPortPtyTest, OpenMakesTheLockFileOfTheDeviceAndCloseRemovesIt) {
    port.Open();
    char expected[16];
    std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(getpid()));
    EXPECT_EQ(ReadFileText(SlaveLockPath()), expected);
    port.Close();
    EXPECT_FALSE(fs::exists(SlaveLockPath()));
}

// A program of the lock-file convention holds the line, under the device's name or under the
// name of the link it was given.
class CommPortPtyLiveLock : public CommPortPtyTest, public testing::WithParamInterface<bool> {};

TEST_P(CommPortPtyLiveLock, ALockFileOfALiveProcessMakesThePortBusyAndIsLeftAlone) {
    const std::string lock = GetParam() ? LockPath("LCK..ttyVarlo") : SlaveLockPath();
    const std::string holder = std::to_string(getppid());  // alive, and not us
    std::ofstream(lock) << std::string(10 - holder.size(), ' ') << holder << "\n";
    const size_t before = OpenDescriptorCount();
    EXPECT_EQ(MessageOf([&] { port.Open(); }), "Ошибка порта COM5: Порт занят. Код ошибки 5");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_EQ(ReadFileText(lock), std::string(10 - holder.size(), ' ') + holder + "\n");
    fs::remove(lock);
    port.Open();
    EXPECT_TRUE(port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Names, CommPortPtyLiveLock, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "OfTheLink" : "OfTheDevice";
                         });

// What a stale lock file holds: the number of a process that has ended, or no number at all.
class CommPortPtyStaleLock : public CommPortPtyTest, public testing::WithParamInterface<bool> {};

TEST_P(CommPortPtyStaleLock, ALockFileOfAnEndedProcessIsRemovedAndTheLineTaken) {
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    std::ofstream(SlaveLockPath())
        << (GetParam() ? std::string("garbage\n") : std::to_string(ended) + "\n");
    port.Open();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(std::stoi(ReadFileText(SlaveLockPath())), getpid());
    port.Close();
}

INSTANTIATE_TEST_SUITE_P(Contents, CommPortPtyStaleLock, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Garbage" : "EndedProcess";
                         });

// The shared lock folder is sticky: the stale lock file of another user's ended process may not
// be removed, and holds nothing all the same.
TEST_F(CommPortPtyTest, AStaleLockFileThatMayNotBeRemovedHoldsNothing) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can leave a file that this user may not remove";
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    std::ofstream(SlaveLockPath()) << std::setw(10) << ended << "\n";
    map.Replace({{"COM5", pty.SlavePath()}});
    fs::permissions(folder.path(), fs::perms::all);
    ASSERT_EQ(chmod(checks.lockFolder.c_str(), 01777), 0);
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0666), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        bool opened = false;
        try {
            port.Open();
            opened = port.IsOpen();
        } catch (...) {
        }
        _exit(dropped && opened ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the port was refused";
    EXPECT_TRUE(fs::exists(SlaveLockPath()));
}

TEST_F(CommPortPtyTest, ALockFolderThatCannotBeWrittenLeavesTheLineWithoutALockFile) {
    TCommPort other(MakeSystemCommDevice(map, HolderChecks{(folder.path() / "none").string()}));
    other.SetPortName("COM5");
    other.Open();
    EXPECT_TRUE(other.IsOpen());
}

// A terminal program that opened the line plainly, with neither a lock nor TIOCEXCL.
TEST_F(CommPortPtyTest, AnotherProcessWithTheLineOpenMakesThePortBusyAndItsLineUntouched) {
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t terminal = fork();
    ASSERT_GE(terminal, 0);
    if (terminal == 0) {
        close(ready[0]);
        close(release[1]);
        const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        [[maybe_unused]] const ssize_t told = write(ready[1], fd >= 0 ? "y" : "n", 1);
        char byte;
        [[maybe_unused]] const ssize_t waited = read(release[0], &byte, 1);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char opened = 0;
    ASSERT_EQ(read(ready[0], &opened, 1), 1);
    ASSERT_EQ(opened, 'y');

    EXPECT_EQ(MessageOf([&] { port.Open(); }), "Ошибка порта COM5: Порт занят. Код ошибки 5");
    EXPECT_FALSE(port.IsOpen());
    const auto settings = pty.SlaveSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->localFlags & kECHO, kECHO) << "the other program's line was changed";
    EXPECT_FALSE(pty.SlaveExclusive());
    EXPECT_FALSE(fs::exists(SlaveLockPath()));

    close(release[1]);
    waitpid(terminal, nullptr, 0);
    close(ready[0]);
    port.Open();
    EXPECT_TRUE(port.IsOpen());
}

}  // namespace
