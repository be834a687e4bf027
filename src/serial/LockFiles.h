// The lock files by which programs on Linux say that they hold a serial device (the UUCP
// convention, honoured by minicom, cu, picocom, ModemManager and their kind): a file in the lock
// folder (/run/lock) named after the device, holding the holder's PID either as ten columns of
// text, often followed by the holder's program and user, or, in the older form some tools still
// write, as 4 binary bytes.
// Programs name one device in many ways: the path they opened it by (a by-id or by-path link,
// any other link), the path below /dev with '/' as '_', its major and minor numbers. So every
// lock file in the folder is judged by the device its name stands for, compared by device
// number; ours is written under the kernel's name of the device (ttyUSB0 behind a by-id link).
// A lock is judged stale only when the process it names has ended, or when it has named none
// for over a minute: an empty file is what a maker that creates and then writes leaves for a
// moment. A stale lock is renamed aside before it is removed, so that of two programs removing
// it at once only one wins; a lock that names another device is never touched. A lock folder
// that may not be written leaves the device without a lock file of ours.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The PID that a lock file's bytes name: the number their text starts with (blanks, digits, then
// a blank, a line end or the end, whatever follows: "%10d minicom engineer\n"), or 4 binary bytes
// in the machine's order; nothing when they name no process.
std::optional<pid_t> LockedPid(std::string_view bytes);

// The names of the device derived from the paths it is opened by: "LCK..<last part>" of the
// path and of the device node behind it (LCK..3 for /dev/pts/3), the path below /dev with '/'
// as '_' (LCK..pts_3, LCK..serial_by-id_usb-...) and "LCK.MMM.mmm" of its major and minor
// numbers. The first is the kernel's name, under which ours is made.
std::vector<std::string> LockFileNames(const std::string& openedPath, const std::string& nodePath,
                                       dev_t device);

// Whether the name of a lock file of another program stands for the device: "LCK.MMM.mmm" by
// its numbers; "LCK..<name>" by the device that the name leads to in the dev root, in its udev
// link folders serial/by-id and serial/by-path, or as the path below the dev root with '/'
// written as '_'. Names that lead to nothing name no device.
bool LockNamesDevice(const std::string& lockName, dev_t device, const std::string& devRoot);

// The device whose lock files are looked for.
struct LockedDevice {
    std::vector<std::string> names;  // LockFileNames of its paths; ours first
    dev_t device = 0;
    std::string devRoot = "/dev";  // where the names of other programs' locks lead
};

// The lock file of one device while we hold it; removed when the object goes, if it still
// names this process.
class DeviceLock {
public:
    DeviceLock() = default;
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock();

    // Looks at every lock file that names the device: one held by another live process, or
    // one being written, gives nothing; stale ones are removed. Then makes the lock file under
    // the first name. A folder where no file can be made, or a stale lock that may not be
    // removed, gives a lock that holds nothing; a lock already naming this process is left to
    // its maker here.
    static std::optional<DeviceLock> Take(const std::string& folder, const LockedDevice& device);

    // The lock file this object made; empty when it made none.
    const std::string& Path() const { return path_; }
    // Whether taking it removed a lock of an ended process that named the device: what a
    // holder killed mid-run leaves behind, with the line as it held it.
    bool RemovedLockOfEndedHolder() const { return removedEnded_; }

private:
    DeviceLock(std::string path, bool removedEnded)
        : path_(std::move(path)), removedEnded_(removedEnded) {}
    void Release();

    std::string path_;
    bool removedEnded_ = false;
};
