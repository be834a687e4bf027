// Other programs holding the line that the port opens on a pseudo-terminal: by their lock files
// under whatever name, by having it open, by its exclusive flag alone; and what a console killed
// while it held the line leaves behind.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <string>

#include "CaseName.h"
#include "PortHolders.h"
#include "PtyPortFixture.h"

namespace {

namespace fs = std::filesystem;

// A console killed while it held the line (a crash, kill -9) closes nothing in order: the tty
// keeps its exclusive flag as long as anyone holds either side. With no live holder and no live
// lock left, the next console takes the line.
TEST_F(CommPortPtyTest, ALineLeftExclusiveByAKilledConsoleIsTakenByTheNext) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may open a tty whose exclusive flag is set";
    Pty line;  // nobody but the consoles opens its slave; the test keeps the far end open
    map.Replace({{"COM5", line.SlavePath()}});
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        close(pty.KeepSlaveOpen());
        bool holding = false;
        try {
            port.Open();
            holding = port.IsOpen();
        } catch (...) {
        }
        [[maybe_unused]] const ssize_t told = write(ready[1], holding ? "y" : "n", 1);
        for (;;)
            pause();
    }
    char holding = 0;
    ASSERT_EQ(read(ready[0], &holding, 1), 1);
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(holding, 'y');
    auto exclusive = [&] {
        const int fd = open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        int flag = 0;
        const bool set = fd >= 0 && ioctl(fd, TIOCGEXCL, &flag) == 0 && flag != 0;
        close(fd);
        return set;
    };
    ASSERT_TRUE(exclusive()) << "the killed console's flag was not left behind";

    EXPECT_EQ(MessageOf([&] { port.Open(); }), "nothing raised");
    EXPECT_TRUE(port.IsOpen());
    port.Close();
    EXPECT_FALSE(exclusive());
}

// What a holder of the line would find changed: its settings, its unread input, its flag.
struct HeldLine {
    Pty::LineSettings settings;
    int unread = 0;
    bool exclusive = false;

    static HeldLine Of(const Pty& pty, int slave) {
        HeldLine line;
        line.settings = pty.SlaveSettings().value_or(Pty::LineSettings{});
        ioctl(slave, FIONREAD, &line.unread);
        line.exclusive = pty.SlaveExclusive();
        return line;
    }
    bool operator==(const HeldLine& other) const {
        return settings.speed == other.settings.speed &&
               settings.inputFlags == other.settings.inputFlags &&
               settings.localFlags == other.settings.localFlags &&
               settings.controlFlags == other.settings.controlFlags && unread == other.unread &&
               exclusive == other.exclusive;
    }
};

void PrintTo(const HeldLine& line, std::ostream* out) {
    *out << "speed " << line.settings.speed << std::oct << ", iflag 0" << line.settings.inputFlags
         << ", lflag 0" << line.settings.localFlags << ", cflag 0" << line.settings.controlFlags
         << std::dec << ", " << line.unread << " unread, exclusive " << line.exclusive;
}

// A line of input that the holder has not read yet, waiting on the slave.
void LeaveUnreadInput(Pty& pty) {
    pty.WriteMaster({'a', 'b', 'c', '\n'});
    pollfd arrived{pty.KeepSlaveOpen(), POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 10000), 1) << "the line never arrived";
}

// Starts the action in a child that is the first process of a new PID namespace and of the
// further namespaces the flags name; the child's parent ends with it. Where no namespace may be
// made, the parent ends at once and the action never runs.
pid_t ForkIntoNewPidNamespace(int flags, const std::function<void()>& action) {
    const pid_t child = fork();
    if (child != 0)
        return child;
    if (unshare(CLONE_NEWPID | flags) != 0)
        _exit(1);
    const pid_t first = fork();
    if (first == 0) {
        action();
        _exit(0);
    }
    waitpid(first, nullptr, 0);
    _exit(0);
}

std::string ReadToEnd(int fd) {
    std::string text;
    char chunk[256];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(got));
    return text;
}

// A program in another PID namespace (a container) holds the line with TIOCEXCL alone. The
// console runs in a PID namespace of its own too, with its own /proc, so that neither the search
// of /proc nor a lock file shows the holder: only the flag does. Root opens past the flag, so
// the console must refuse the line by itself, leaving the holder's settings, its unread input
// and its flag as they were.
TEST_F(CommPortPtyTest, AHolderThatOnlyTheExclusiveFlagShowsKeepsTheLineAsItHadIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root opens a tty past its exclusive flag, and makes namespaces";
    pty.SetSlaveSpeed(1200);
    int held[2];
    int release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = ForkIntoNewPidNamespace(0, [&] {
        const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        const bool holding = fd >= 0 && ioctl(fd, TIOCEXCL) == 0;
        [[maybe_unused]] const ssize_t told = write(held[1], holding ? "y" : "n", 1);
        char end;
        [[maybe_unused]] const ssize_t waited = read(release[0], &end, 1);
    });
    close(held[1]);
    close(release[0]);
    char holding = 0;
    const bool answered = read(held[0], &holding, 1) == 1;
    close(held[0]);
    auto endHolder = [&] {
        [[maybe_unused]] const ssize_t told = write(release[1], "e", 1);
        close(release[1]);
        waitpid(holder, nullptr, 0);
    };
    if (!answered) {
        endHolder();
        GTEST_SKIP() << "no PID namespace may be made here";
    }
    ASSERT_EQ(holding, 'y');
    LeaveUnreadInput(pty);
    const HeldLine before = HeldLine::Of(pty, pty.KeepSlaveOpen());
    ASSERT_EQ(before.unread, 4);
    ASSERT_TRUE(before.exclusive);

    const std::string procRoot = (folder.path() / "proc").string();
    fs::create_directories(procRoot);
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    const pid_t console = ForkIntoNewPidNamespace(CLONE_NEWNS, [&] {
        std::string said = "no /proc of its own";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("proc", procRoot.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) ==
                0) {
            HolderChecks own = checks;
            own.procRoot = procRoot;
            TCommPort alone(MakeSystemCommDevice(map, own));
            alone.SetPortName("COM5");
            said = AnotherProcessHasOpen(procRoot, pty.SlavePath())
                       ? "the holder shows in /proc"
                       : MessageOf([&] { alone.Open(); });
        }
        [[maybe_unused]] const ssize_t put = write(told[1], said.data(), said.size());
    });
    close(told[1]);
    const std::string said = ReadToEnd(told[0]);
    close(told[0]);
    waitpid(console, nullptr, 0);
    const HeldLine after = HeldLine::Of(pty, pty.KeepSlaveOpen());
    endHolder();
    if (said.empty())
        GTEST_SKIP() << "no PID and mount namespace may be made here";
    EXPECT_EQ(said, "Ошибка порта COM5: Порт занят. Код ошибки 5");
    EXPECT_EQ(after, before);
}

// A pty slave keeps its exclusive flag while its master lives, so a console killed while it held
// one leaves the flag set, and its lock file, whose process has ended. That lock, under any name
// of the device, tells the flag apart from a live holder's; nothing else does.
struct LeftFlagRow {
    const char* name;
    const char* lockName;  // what the lock left behind is called; "" for none
    bool endedHolder;      // it names a process that has ended; otherwise none, for long
    bool opens;
};

class CommPortPtyLeftFlag : public CommPortPtyTest,
                            public testing::WithParamInterface<LeftFlagRow> {
protected:
    CommPortPtyLeftFlag() {
        pty.LinkAs(checks.devRoot + "/serial/by-id/usb-Varlo_Sim_A1-if00-port0");
        fs::create_symlink("/dev/null", checks.devRoot + "/serial/by-id/usb-Other-if00-port0");
    }

    std::string LockPathFor(const std::string& name) const {
        const std::string number = fs::path(pty.SlavePath()).filename().string();
        return LockPath(name == "kernel" ? "LCK.." + number : name);
    }
};

TEST_P(CommPortPtyLeftFlag, OnlyALockOfAnEndedHolderLetsTheLineBeTakenPastItsFlag) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root opens a tty whose exclusive flag is set";
    const LeftFlagRow& row = GetParam();
    const int flagSetter = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(flagSetter, 0);
    ASSERT_EQ(ioctl(flagSetter, TIOCEXCL), 0);
    close(flagSetter);
    if (*row.lockName != '\0') {
        const pid_t ended = fork();
        ASSERT_GE(ended, 0);
        if (ended == 0)
            _exit(0);
        waitpid(ended, nullptr, 0);
        const std::string lock = LockPathFor(row.lockName);
        std::ofstream(lock) << (row.endedHolder ? std::to_string(ended) + "\n" : "");
        const timespec longAgo[2] = {{0, UTIME_OMIT}, {time(nullptr) - 120, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, lock.c_str(), longAgo, 0), 0);
    }
    LeaveUnreadInput(pty);
    const HeldLine before = HeldLine::Of(pty, pty.KeepSlaveOpen());

    const std::string raised = MessageOf([&] { port.Open(); });
    if (row.opens) {
        EXPECT_EQ(raised, "nothing raised");
        EXPECT_TRUE(port.IsOpen());
        port.Close();
        EXPECT_FALSE(pty.SlaveExclusive());
    } else {
        EXPECT_EQ(raised, "Ошибка порта COM5: Порт занят. Код ошибки 5");
        EXPECT_EQ(HeldLine::Of(pty, pty.KeepSlaveOpen()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locks, CommPortPtyLeftFlag,
    testing::Values(LeftFlagRow{"ended holder under the kernel name", "kernel", true, true},
                    LeftFlagRow{"ended holder under a by-id link",
                                "LCK..serial_by-id_usb-Varlo_Sim_A1-if00-port0", true, true},
                    LeftFlagRow{"no lock", "", false, false},
                    LeftFlagRow{"abandoned lock naming nobody", "kernel", false, false},
                    LeftFlagRow{"ended holder of another device",
                                "LCK..serial_by-id_usb-Other-if00-port0", true, false}),
    RowName());

TEST_F(CommPortPtyTest, OpenMakesTheLockFileOfTheDeviceAndCloseRemovesIt) {
    port.Open();
    char expected[16];
    std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(getpid()));
    EXPECT_EQ(ReadFileText(SlaveLockPath()), expected);
    port.Close();
    EXPECT_FALSE(fs::exists(SlaveLockPath()));
}

// A program of the lock-file convention holds the line, under one of the names programs give
// the device: the kernel's, the link's, the path below /dev, its major and minor numbers, or
// that of a udev link the console knows nothing of, bare or as the path below /dev.
class CommPortPtyLiveLock : public CommPortPtyTest, public testing::WithParamInterface<int> {
protected:
    CommPortPtyLiveLock() { pty.LinkAs(checks.devRoot + "/serial/by-id/" + kById); }

    static constexpr const char* kById = "usb-Varlo_Sim_A1-if00-port0";

    std::string LockName() const {
        const std::string number = fs::path(pty.SlavePath()).filename().string();
        struct stat status = {};
        stat(pty.SlavePath().c_str(), &status);
        char numbers[32];
        std::snprintf(numbers, sizeof numbers, "LCK.%03u.%03u", major(status.st_rdev),
                      minor(status.st_rdev));
        const std::string names[] = {"LCK.." + number,
                                     "LCK..ttyVarlo",
                                     "LCK..pts_" + number,
                                     numbers,
                                     std::string("LCK..") + kById,
                                     std::string("LCK..serial_by-id_") + kById};
        return names[GetParam()];
    }
};

TEST_P(CommPortPtyLiveLock, ALockFileOfALiveProcessMakesThePortBusyAndIsLeftAlone) {
    const std::string lock = LockPath(LockName());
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

std::string LockNameCase(const testing::TestParamInfo<int>& info) {
    const char* const names[] = {"OfTheDevice",  "OfTheLink",       "BelowDev",
                                 "OfTheNumbers", "OfAnUnknownLink", "BelowDevOfAnUnknownLink"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Names, CommPortPtyLiveLock, testing::Range(0, 6), LockNameCase);

// What a stale lock file holds: the number of a process that has ended, or no number at all
// for over a minute (a file that names nobody yet is being written, and is busy).
class CommPortPtyStaleLock : public CommPortPtyTest, public testing::WithParamInterface<bool> {};

TEST_P(CommPortPtyStaleLock, ALockFileOfAnEndedProcessIsRemovedAndTheLineTaken) {
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    std::ofstream(SlaveLockPath())
        << (GetParam() ? std::string("garbage\n") : std::to_string(ended) + "\n");
    if (GetParam()) {
        const timespec longAgo[2] = {{0, UTIME_OMIT}, {time(nullptr) - 120, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, SlaveLockPath().c_str(), longAgo, 0), 0);
    }
    port.Open();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(std::stoi(ReadFileText(SlaveLockPath())), getpid());
    port.Close();
}

INSTANTIATE_TEST_SUITE_P(Contents, CommPortPtyStaleLock, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "AbandonedGarbage" : "EndedProcess";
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
