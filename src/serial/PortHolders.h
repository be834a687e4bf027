// Other programs that hold a serial device on Linux, beyond those that flock it or set TIOCEXCL:
// the lock files of the UUCP convention (/run/lock/LCK..ttyUSB0 holding the owner's PID as ten
// columns of text and a line end, which minicom, cu and their kind honour and make), and
// processes that merely have the device open, as /proc shows their descriptors. A process of
// another user is visible through /proc only to root; a lock folder that may not be written
// (a user outside the lock group) leaves the port without a lock file of ours.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "CommDevice.h"

// "LCK..<name>" for the last part of the device path: LCK..ttyUSB0, LCK..3 for /dev/pts/3.
std::string LockFileName(const std::string& devicePath);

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

    // Looks at the lock file of every given path of the device (the name it was opened by and
    // the device node a link leads to): a live process other than this one holding one of them
    // gives nothing. Lock files of processes that have ended are removed. Then makes the lock
    // file of the last path. A folder where no file can be made gives a lock that holds
    // nothing; one already naming this process is left to its maker in this process.
    static std::optional<DeviceLock> Take(const std::string& folder,
                                          const std::vector<std::string>& devicePaths);

    // The lock file this object made; empty when it made none.
    const std::string& Path() const { return path_; }

private:
    explicit DeviceLock(std::string path) : path_(std::move(path)) {}
    void Release();

    std::string path_;
};

// Whether a process other than this one has the device (a character device number) open, as
// far as /proc lets us see.
bool AnotherProcessHasOpen(const std::string& procRoot, dev_t device);
