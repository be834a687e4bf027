// The lock files of other programs: what they say, under which names, and which of them may be
// removed. A lock folder of the test's own stands in for /run/lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "CaseName.h"
#include "FileBytes.h"
#include "LockFiles.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Copies the number in the machine's own byte order. On a little-endian machine 4242 (0x1092)
// becomes the bytes 92 10 00 00, and 0x0a31 becomes 31 0a 00 00, which begins like the text "1\n".
std::string BinaryPid(int32_t pid) {
    std::string bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
}

// A row with nullopt holds bytes from which no holder can be read; such a lock is neither live nor
// ended, and TakeLockTest shows that its age then decides.
struct PidRow {
    const char* name;
    std::string bytes;
    std::optional<pid_t> pid;
};

class LockedPidTest : public testing::TestWithParam<PidRow> {};

TEST_P(LockedPidTest, TheLockNamesItsHolderInTextOrInFourBinaryBytes) {
    EXPECT_EQ(LockedPid(GetParam().bytes), GetParam().pid);
}

// Length alone cannot tell the two forms apart: "123\n" is four bytes long and must read as text,
// while 0x0a31 starts with "1\n" and must read as the binary number 2609. Text needs blank space
// or the end after the digits, so "4242\tx" gives 4242 and "4242x" gives nothing. Zero and
// negative numbers are refused in both forms, since kill() takes them for process groups and not
// for one process.
INSTANTIATE_TEST_SUITE_P(
    Contents, LockedPidTest,
    testing::Values(PidRow{"ten columns and a line end", "      4242\n", 4242},
                    PidRow{"bare text", "4242", 4242}, PidRow{"binary", BinaryPid(4242), 4242},
                    PidRow{"binary with a line-end byte", BinaryPid(0x0a0a), 0x0a0a},
                    PidRow{"binary that starts like text", BinaryPid(0x0a31), 0x0a31},
                    PidRow{"empty", "", std::nullopt}, PidRow{"blanks", "   \n", std::nullopt},
                    PidRow{"garbage", "garbage\n", std::nullopt},
                    PidRow{"program and user after it", "      4242 minicom engineer\n", 4242},
                    PidRow{"tab after it", "4242\tx", 4242},
                    PidRow{"four bytes of text", "123\n", 123},
                    PidRow{"digits run into a word", "4242x\n", std::nullopt},
                    PidRow{"word first", "minicom 4242\n", std::nullopt},
                    PidRow{"sign", "-4242\n", std::nullopt}, PidRow{"zero", "0\n", std::nullopt},
                    PidRow{"binary zero", BinaryPid(0), std::nullopt},
                    PidRow{"binary negative", BinaryPid(-5), std::nullopt}),
    RowName());

// The input is the path as opened, the device node it leads to and that node's numbers. The
// expected names are compared as a whole vector, so a changed order, a missing name or a repeated
// one fails the row.
struct NamesRow {
    const char* name;
    std::string opened;
    std::string node;
    dev_t device;
    std::vector<std::string> names;  // ours first
};

class LockFileNamesTest : public testing::TestWithParam<NamesRow> {};

TEST_P(LockFileNamesTest, EverySpellingOfTheDeviceIsLookedAtAndOursIsTheKernelName) {
    const NamesRow& row = GetParam();
    EXPECT_EQ(LockFileNames(row.opened, row.node, row.device), row.names);
}

// Each path gives its last part and its part below /dev with slashes turned into underscores; the
// numbers are padded to three digits, so 4 and 65 become LCK.004.065. Equal spellings are listed
// once: for /dev/ttyS1 both paths and both forms fall together into LCK..ttyS1. A link outside
// /dev adds its last part alone, as LCK..ttyVarlo shows.
INSTANTIATE_TEST_SUITE_P(
    Devices, LockFileNamesTest,
    testing::Values(NamesRow{"by-id link",
                             "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
                             "/dev/ttyUSB0",
                             makedev(188, 0),
                             {"LCK..ttyUSB0", "LCK..usb-FTDI_FT232R-if00-port0",
                              "LCK..serial_by-id_usb-FTDI_FT232R-if00-port0", "LCK.188.000"}},
                    NamesRow{"pty",
                             "/dev/pts/3",
                             "/dev/pts/3",
                             makedev(136, 3),
                             {"LCK..3", "LCK..pts_3", "LCK.136.003"}},
                    NamesRow{"link outside /dev",
                             "/home/engineer/ttyVarlo",
                             "/dev/pts/12",
                             makedev(136, 12),
                             {"LCK..12", "LCK..pts_12", "LCK..ttyVarlo", "LCK.136.012"}},
                    NamesRow{"serial port",
                             "/dev/ttyS1",
                             "/dev/ttyS1",
                             makedev(4, 65),
                             {"LCK..ttyS1", "LCK.004.065"}}),
    RowName());

// Gives a PID that belonged to a real process which is now gone. The waitpid matters: until the
// child is reaped it stays a zombie, and its PID still counts as existing when a signal is sent to
// it.
pid_t EndedProcess() {
    const pid_t ended = fork();
    // _exit leaves without running the test program's exit handlers or flushing the output buffers
    // copied by fork, which would otherwise print pending text twice.
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    return ended;
}

// Ten columns, right-aligned, and a line end: 4242 becomes six blanks, "4242" and "\n". The
// largest pid_t has ten digits, so the PID always ends at column ten, and the rows with words rely
// on that.
std::string TextPid(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// ttyUSB0 under the names the console derives, with a device folder that holds nothing: only
// those names lead to it.
LockedDevice UsbAdapter(const TempFolder& folder,
                        std::vector<std::string> names = {"LCK..ttyUSB0", "LCK.188.000"}) {
    // The order of the names counts: Take writes its lock under the first one and looks at the
    // others. TakeLockTest checks both, the first by the lock's path, the second by finding no
    // file in the folder that does not start with "LCK..", which LCK.188.000 does not.
    return LockedDevice{std::move(names), makedev(188, 0), (folder.path() / "dev").string()};
}

// The contents come from a function, not a string, so that getppid and the fork of an ended
// process happen while the test runs and not when the table is built.
struct LockRow {
    const char* name;
    std::string (*bytes)();
    bool old;          // last written over a minute ago
    bool busy;         // the device may not be taken, and the lock is left as it was
    bool endedHolder;  // removed as the lock of an ended process
};

class TakeLockTest : public testing::TestWithParam<LockRow> {
protected:
    std::string LockPath() const { return (folder.path() / "LCK..ttyUSB0").string(); }

    // GoogleTest makes a new fixture object for each row, so every row starts with a lock folder
    // of its own and sees no lock left by another.
    TempFolder folder;
};

// The parent of the test runs as long as the test, and is not the test.
std::string LiveText() {
    return TextPid(getppid());
}
std::string LiveBinary() {
    return BinaryPid(getppid());
}
std::string EndedText() {
    return TextPid(EndedProcess());
}
std::string EndedBinary() {
    return BinaryPid(EndedProcess());
}
// Programs that add their name and their user after the PID.
std::string LiveWithWords() {
    // Position 10 is just behind the PID's ten columns and before the line end, so the result
    // reads "      4242 minicom engineer\n" for PID 4242.
    return TextPid(getppid()).insert(10, " minicom engineer");
}
std::string EndedWithWords() {
    return TextPid(EndedProcess()).insert(10, " picocom engineer");
}
std::string Empty() {
    return "";
}
std::string Garbage() {
    return "garbage\n";
}

TEST_P(TakeLockTest, ALockOfALiveOrAWritingHolderIsLeftAloneAndAStaleOneReplaced) {
    const LockRow& row = GetParam();
    // Called once and kept: each call of an ended-holder function forks a new process and gives
    // another PID, so a second call could not be compared with what was written.
    const std::string before = row.bytes();
    WriteBytes(LockPath(), before);
    if (row.old) {
        // The first entry is the access time, left as it is by UTIME_OMIT; the second is the time
        // of last writing, set two minutes back and so past the one minute that counts as old.
        const timespec longAgo[2] = {{0, UTIME_OMIT}, {time(nullptr) - 120, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, LockPath().c_str(), longAgo, 0), 0);
    }
    const std::optional<DeviceLock> lock =
        DeviceLock::Take(folder.path().string(), UsbAdapter(folder));
    if (row.busy) {
        EXPECT_FALSE(lock);
        // A refused Take must not have rewritten the lock, not even with the same PID in another
        // form, so the bytes are compared and not just the file's presence.
        EXPECT_EQ(ReadBytes(LockPath()), before);
    } else {
        // ASSERT and not EXPECT, because the lines below reach through the optional, which must
        // not be done when it is empty.
        ASSERT_TRUE(lock);
        EXPECT_EQ(lock->Path(), LockPath());
        EXPECT_EQ(ReadBytes(LockPath()), TextPid(getpid()));
        // Taking over a lock and reporting an ended holder are two things: the abandoned empty
        // file is replaced too, but it named no process, so its row expects false here.
        EXPECT_EQ(lock->RemovedLockOfEndedHolder(), row.endedHolder);
    }
    // Nothing of the removal is left beside the locks.
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_TRUE(entry.path().filename().string().starts_with("LCK..")) << entry.path();
}

// Age decides only where no holder can be read. The empty file is busy when fresh, since its maker
// may still be writing, and free for the taking when old. A live PID keeps the device busy even in
// an old file, and an ended one gives it up even in a fresh file.
INSTANTIATE_TEST_SUITE_P(
    Locks, TakeLockTest,
    testing::Values(LockRow{"live text", LiveText, false, true, false},
                    LockRow{"live binary", LiveBinary, false, true, false},
                    LockRow{"ended text", EndedText, false, false, true},
                    LockRow{"ended binary", EndedBinary, false, false, true},
                    LockRow{"live with words, old", LiveWithWords, true, true, false},
                    LockRow{"ended with words", EndedWithWords, false, false, true},
                    LockRow{"empty being written", Empty, false, true, false},
                    LockRow{"garbage being written", Garbage, false, true, false},
                    LockRow{"empty and abandoned", Empty, true, false, false},
                    LockRow{"live and old", LiveText, true, true, false}),
    RowName());

// A lock file under another spelling of the device, held by a live process.
class OtherNameTest : public testing::TestWithParam<const char*> {};

// One file lies in the folder under the row's name and the full list from LockFileNames is handed
// to Take. The refusal therefore shows that Take goes through the whole list and does not stop at
// the name it would write itself.
TEST_P(OtherNameTest, ALiveLockUnderAnySpellingMakesTheDeviceBusy) {
    TempFolder folder;
    WriteBytes((folder.path() / GetParam()).string(), LiveText());
    EXPECT_FALSE(
        DeviceLock::Take(folder.path().string(),
                         UsbAdapter(folder, LockFileNames("/dev/serial/by-id/usb-X-if00",
                                                          "/dev/ttyUSB0", makedev(188, 0)))));
}

// These are the four names LockFileNames gives for this link: the kernel name, the link's last
// part, its path below /dev, and the numbers. A new spelling added there needs a value here.
INSTANTIATE_TEST_SUITE_P(Names, OtherNameTest,
                         testing::Values("LCK..ttyUSB0", "LCK..usb-X-if00",
                                         "LCK..serial_by-id_usb-X-if00", "LCK.188.000"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // The parameters are bare strings with no name member to read, so the
                             // case name is made from the string itself and its index.
                             return CaseName(info.index, info.param);
                         });

// Programs that opened the device through a link the console does not know of lock it under
// that link's name. A device folder of the test's own holds such links, as udev makes them; the
// device is /dev/null, which only its number stands for here, and /dev/zero is another device.
class DeviceFolder {
public:
    DeviceFolder() {
        fs::create_directories(root() / "serial/by-id");
        fs::create_directories(root() / "serial/by-path");
        fs::create_symlink("/dev/null", root() / "ttyLink");
        // A link to a link: seen from serial/by-id, "../../ttyLink" is ttyLink in the folder's
        // root, which leads on to /dev/null. The lookup has to follow the whole chain to arrive at
        // the device.
        fs::create_symlink("../../ttyLink", root() / "serial/by-id" / kById);
        fs::create_symlink("/dev/null", root() / "serial/by-path" / kByPath);
        fs::create_symlink("/dev/zero", root() / "serial/by-id/usb-Other_Adapter-if00");
        fs::create_directories(lockFolder());
    }

    static constexpr const char* kById = "usb-FTDI_FT232R_USB_UART_A9-if00-port0";
    static constexpr const char* kByPath = "pci-0000:00:14.0-usb-0:2:1.0-port0";

    fs::path root() const { return folder.path() / "dev"; }
    std::string lockFolder() const { return (folder.path() / "lock").string(); }
    // stat follows links, and st_rdev is the number of the device that the node stands for; st_dev
    // would be that of the file system the node lies on.
    static dev_t Device(const char* path) {
        struct stat status = {};
        stat(path, &status);
        return status.st_rdev;
    }
    // As the console derives names from its own path, /dev/null here.
    LockedDevice Null() const {
        return LockedDevice{
            {"LCK..null", NumbersName(Device("/dev/null"))}, Device("/dev/null"), root().string()};
    }
    // Pads both numbers to three digits. On Linux /dev/null is 1 and 3, which gives LCK.001.003;
    // the lockdev row of the table below writes the same device without padding, as LCK.1.3, and
    // must match as well.
    static std::string NumbersName(dev_t device) {
        char name[32];
        std::snprintf(name, sizeof name, "LCK.%03u.%03u", major(device), minor(device));
        return name;
    }

private:
    TempFolder folder;
};

struct LockNameRow {
    const char* name;
    std::string lockName;
    bool namesDevice;
};

class LockNamesDeviceTest : public testing::TestWithParam<LockNameRow> {};

TEST_P(LockNamesDeviceTest, ALockNameStandsForTheDeviceItLeadsTo) {
    const DeviceFolder dev;
    EXPECT_EQ(LockNamesDevice(GetParam().lockName, DeviceFolder::Device("/dev/null"),
                              dev.root().string()),
              GetParam().namesDevice);
}

// Held as std::string so that the tables can write "LCK.." + kById; two plain character pointers
// cannot be added.
const std::string kById = DeviceFolder::kById;
const std::string kByPath = DeviceFolder::kByPath;

INSTANTIATE_TEST_SUITE_P(
    Names, LockNamesDeviceTest,
    testing::Values(
        LockNameRow{"link in the device folder", "LCK..ttyLink", true},
        LockNameRow{"by-id link", "LCK.." + kById, true},
        LockNameRow{"by-id link below the device folder", "LCK..serial_by-id_" + kById, true},
        LockNameRow{"by-path link", "LCK.." + kByPath, true},
        LockNameRow{"by-path link below the device folder", "LCK..serial_by-path_" + kByPath, true},
        LockNameRow{"numbers", DeviceFolder::NumbersName(DeviceFolder::Device("/dev/null")), true},
        LockNameRow{"numbers as lockdev writes them",
                    "LCK." + std::to_string(major(DeviceFolder::Device("/dev/null"))) + "." +
                        std::to_string(minor(DeviceFolder::Device("/dev/null"))),
                    true},
        LockNameRow{"link to another device", "LCK..usb-Other_Adapter-if00", false},
        LockNameRow{"link to another device below the device folder",
                    "LCK..serial_by-id_usb-Other_Adapter-if00", false},
        LockNameRow{"numbers of another device",
                    DeviceFolder::NumbersName(DeviceFolder::Device("/dev/zero")), false},
        LockNameRow{"a name that leads nowhere", "LCK..ttyUSB7", false},
        LockNameRow{"a folder", "LCK..serial", false},
        LockNameRow{"climbing out", "LCK..serial_.._ttyLink", false},
        LockNameRow{"no lock", "LTMP.ttyLink", false}, LockNameRow{"bare prefix", "LCK..", false},
        LockNameRow{"half the numbers", "LCK.001", false}),
    RowName());

struct ForeignLockRow {
    const char* name;
    std::string lockName;
    std::string (*bytes)();
    bool busy;         // the device may not be taken
    bool removed;      // the lock is gone: stale, and it named the device
    bool endedHolder;  // removed as the lock of an ended process
};

class ForeignLockTest : public testing::TestWithParam<ForeignLockRow> {};

TEST_P(ForeignLockTest, EveryLockThatNamesTheDeviceCountsAndNoOtherIsTouched) {
    const ForeignLockRow& row = GetParam();
    const DeviceFolder dev;
    const std::string lock = dev.lockFolder() + "/" + row.lockName;
    const std::string before = row.bytes();
    WriteBytes(lock, before);
    // Null() lists only LCK..null and the padded numbers, and no row uses either. The row's lock
    // can thus be connected with the device only by following its name through the device folder.
    const std::optional<DeviceLock> taken = DeviceLock::Take(dev.lockFolder(), dev.Null());
    EXPECT_EQ(!taken, row.busy);
    EXPECT_EQ(!fs::exists(lock), row.removed);
    // Covers two cases: a lock that makes the device busy, and one that does not concern it. Both
    // must keep their bytes.
    if (!row.removed) {
        EXPECT_EQ(ReadBytes(lock), before);
    }
    if (taken) {
        EXPECT_EQ(taken->Path(), dev.lockFolder() + "/LCK..null");
        EXPECT_EQ(taken->RemovedLockOfEndedHolder(), row.endedHolder);
    }
}

// An ended holder is not enough for removal. The last two rows hold locks of ended processes, yet
// they stay, since one name leads to /dev/zero and the other to nothing. Busy and removed exclude
// each other in every row.
INSTANTIATE_TEST_SUITE_P(
    Locks, ForeignLockTest,
    testing::Values(
        ForeignLockRow{"live by-id", "LCK..serial_by-id_" + kById, LiveWithWords, true, false,
                       false},
        ForeignLockRow{"ended by-id", "LCK..serial_by-id_" + kById, EndedText, false, true, true},
        ForeignLockRow{"live by-path", "LCK.." + kByPath, LiveText, true, false, false},
        ForeignLockRow{"live link", "LCK..ttyLink", LiveBinary, true, false, false},
        ForeignLockRow{"ended link", "LCK..ttyLink", EndedBinary, false, true, true},
        ForeignLockRow{"being written", "LCK.." + kById, Empty, true, false, false},
        ForeignLockRow{"live of another device", "LCK..usb-Other_Adapter-if00", LiveText, false,
                       false, false},
        ForeignLockRow{"ended of another device", "LCK..serial_by-id_usb-Other_Adapter-if00",
                       EndedText, false, false, false},
        ForeignLockRow{"ended of nothing", "LCK..ttyUSB7", EndedText, false, false, false}),
    RowName());

// A lock that cannot be read may be its maker's, mid-write, under a stricter mode.
TEST(TakeLock, ALockThatCannotBeReadIsBusy) {
    TempFolder folder;
    const std::string lock = (folder.path() / "LCK..ttyUSB0").string();
    WriteBytes(lock, "");
    ASSERT_EQ(chmod(lock.c_str(), 0), 0);
    // The other user must be able to work in the folder; otherwise Take could fail because of the
    // folder, and the result would say nothing about the lock.
    fs::permissions(folder.path(), fs::perms::all);
    // Root reads any file: the look is made as another user.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because a process that has given up root may no longer
        // change it. A test not run as root is already shut out by the file's mode and skips both
        // calls.
        const bool asUser = geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
        const bool busy = !DeviceLock::Take(folder.path().string(), UsbAdapter(folder));
        // A failed expectation in the child would not reach the parent's test result, so the
        // verdict travels as the exit status: 0 only if the user was right and the device was
        // busy.
        _exit(asUser && busy ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(lock));
}

// Programs that remove the same stale lock at once: exactly one of them holds the device.
TEST(TakeLock, OfManyRemoversOfOneStaleLockExactlyOneWins) {
    constexpr int kRounds = 40;
    constexpr int kRemovers = 4;
    for (int round = 0; round < kRounds; ++round) {
        TempFolder folder;
        WriteBytes((folder.path() / "LCK..ttyUSB0").string(), EndedText());
        int go[2];
        int results[2];
        int release[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(results), 0);
        ASSERT_EQ(pipe(release), 0);
        std::vector<pid_t> removers;
        for (int i = 0; i < kRemovers; ++i) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Each child gives up its copies of the writing ends. End of file arrives on
                // release only once every copy is closed, so a child that kept its own would wait
                // for ever in its last read.
                close(go[1]);
                close(release[1]);
                char start;
                [[maybe_unused]] const ssize_t started = read(go[0], &start, 1);
                std::optional<DeviceLock> lock =
                    DeviceLock::Take(folder.path().string(), UsbAdapter(folder));
                const char held = lock && !lock->Path().empty() ? 'y' : 'n';
                [[maybe_unused]] const ssize_t told = write(results[1], &held, 1);
                // The winner keeps its lock until every remover has answered.
                char end;
                [[maybe_unused]] const ssize_t ended = read(release[0], &end, 1);
                // No destructor runs here, neither that of the lock nor that of the inherited
                // TempFolder, whose folder the parent and the other removers still use.
                _exit(0);
            }
            removers.push_back(child);
        }
        close(go[0]);
        // With the parent's copy closed, the read below returns 0 and fails the test if the
        // children die without answering, instead of blocking.
        close(results[1]);
        close(release[0]);
        // One byte for each remover, since each reads exactly one. The string must have at least
        // kRemovers characters, so it has to grow with that constant.
        ASSERT_EQ(write(go[1], "gggg", kRemovers), kRemovers);
        int winners = 0;
        for (int i = 0; i < kRemovers; ++i) {
            char held = 0;
            ASSERT_EQ(read(results[0], &held, 1), 1);
            winners += held == 'y' ? 1 : 0;
        }
        close(go[1]);
        // Nothing is ever written to release; closing it is the signal. It must come before
        // waitpid, or parent and children would wait for each other.
        close(release[1]);
        for (const pid_t remover : removers)
            waitpid(remover, nullptr, 0);
        close(results[0]);
        ASSERT_EQ(winners, 1) << "round " << round;
    }
}

}  // namespace
