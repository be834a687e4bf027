// The device layer on Linux: COMn resolves through the port map to a tty, which is opened
// exclusively (refused while another program holds it) and run raw with termios from the moment
// it opens; reads honour the total time-out with a deadline loop over poll and end at once on a
// hang-up.
// Another program holds the line when /proc shows it with the device open, when a lock file of
// a live process names the device under any name (LockFiles.h), or when the tty's exclusive
// flag is set as we open it: the kernel clears a UART's or an adapter's flag at its last close,
// so a set flag is a holder now, also one /proc does not show (another PID namespace, a
// container), and the line is closed untouched. Only a pty slave keeps its flag while its
// master lives, so a console killed while it held one leaves the flag set; where its stale lock
// file still named the device, the line is taken over.
#include <fcntl.h>
#include <linux/major.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "CommDevice.h"
#include "LockFiles.h"
#include "PortHolders.h"
#include "PortMap.h"
#include "PosixDrain.h"
#include "PosixLine.h"
#include "PosixRead.h"
#include "PosixSpeed.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kWin32PathPrefix = "\\\\.\\";

// Like Win32's, the last error belongs to the calling thread.
thread_local uint32_t tLastError = 0;

// errno 5 (EIO) would read as ERROR_ACCESS_DENIED, "busy": a tty answers EIO when its device
// has gone away, which Win32 calls "not connected".
uint32_t CodeOfErrno(int error) {
    switch (error) {
        case ENOENT:
            return comm::ERROR_FILE_NOT_FOUND;
        case EIO:
            return comm::ERROR_DEVICE_NOT_CONNECTED;
        default:
            return static_cast<uint32_t>(error);
    }
}

// EBUSY from open (another opener's TIOCEXCL) and EWOULDBLOCK from flock (another opener's
// lock) both mean the port is held.
uint32_t CodeOfOpenErrno(int error) {
    return error == EBUSY || error == EWOULDBLOCK ? comm::ERROR_ACCESS_DENIED : CodeOfErrno(error);
}

std::optional<LineCounters> ReadCounters(int fd) {
    serial_icounter_struct counters{};
    if (ioctl(fd, TIOCGICOUNT, &counters) != 0)
        return std::nullopt;
    return LineCounters{counters.overrun, counters.buf_overrun, counters.parity, counters.frame,
                        counters.brk};
}

// A pty has no modem lines; that is no reason to refuse the line.
bool SetModemLine(int fd, int line, bool on) {
    const int request = on ? TIOCMBIS : TIOCMBIC;
    return ioctl(fd, request, &line) == 0 || errno == ENOTTY || errno == EINVAL;
}

bool SetModemLines(int fd, const CommDcb& dcb) {
    const uint32_t dtr = (dcb.Flags & comm::DCB_DTR_CONTROL) >> comm::DCB_DTR_CONTROL_SHIFT;
    const uint32_t rts = (dcb.Flags & comm::DCB_RTS_CONTROL) >> comm::DCB_RTS_CONTROL_SHIFT;
    return SetModemLine(fd, TIOCM_DTR, dtr != comm::DTR_CONTROL_DISABLE) &&
           SetModemLine(fd, TIOCM_RTS, rts != comm::RTS_CONTROL_DISABLE);
}

// The device node a path leads to, with no links left in it: the name other programs see in
// /proc and lock the device under.
std::string NodePathOf(const std::string& device) {
    const std::unique_ptr<char, decltype(&std::free)> node(realpath(device.c_str(), nullptr),
                                                           &std::free);
    return node ? std::string(node.get()) : device;
}

// The exclusive flag (TIOCEXCL) that another opener set and that the kernel keeps while the line
// is held. Read before anything changes the line; a kernel too old to tell leaves it to flock.
bool ExclusiveFlagSet(int fd) {
    int exclusive = 0;
    return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

bool IsPtySlave(dev_t device) {
    return major(device) >= UNIX98_PTY_SLAVE_MAJOR &&
           major(device) < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
}

// A device that the kernel files under a class other than tty (/dev/null under "mem") is no
// terminal, and is refused before anybody's holding of it is looked at; pseudo-terminals are
// filed nowhere and are asked once open.
bool FiledOutsideTtys(dev_t device) {
    char path[64];
    std::snprintf(path, sizeof path, "/sys/dev/char/%u:%u/subsystem", major(device), minor(device));
    char target[256];
    const ssize_t length = readlink(path, target, sizeof target);
    if (length <= 0)
        return false;
    const std::string_view subsystem(target, static_cast<size_t>(length));
    return !subsystem.ends_with("/tty");
}

// How long the bytes may take, by the write time-outs (count times the multiplier plus the
// constant); none when both are 0, as on Windows.
std::optional<Clock::time_point> WriteDeadline(const CommTimeouts& timeouts, uint32_t count) {
    if (timeouts.WriteTotalTimeoutMultiplier == 0 && timeouts.WriteTotalTimeoutConstant == 0)
        return std::nullopt;
    return Clock::now() +
           std::chrono::milliseconds(uint64_t{count} * timeouts.WriteTotalTimeoutMultiplier +
                                     timeouts.WriteTotalTimeoutConstant);
}

int OutputQueued(int fd) {
    int queued = 0;
    return ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

// A closing line must not wait for ever either, whatever time-outs it was given.
constexpr auto kCloseDrainLimit = std::chrono::seconds(2);

// Letting go of an open tty.
class TtyRelease final : public LineRelease {
public:
    explicit TtyRelease(int fd) : fd_(fd) {}
    void SetState(const LineState& state) override { RestoreLineState(fd_, state); }
    // The tty layer empties the driver's buffer too before the line discipline's own.
    void FlushInput() override { tcflush(fd_, TCIFLUSH); }
    void ClearExclusive() override { ioctl(fd_, TIOCNXCL); }
    void Close() override { close(fd_); }

private:
    int fd_;
};

class PosixCommDevice : public CommDevice {
public:
    PosixCommDevice(const PortMap& map, HolderChecks checks)
        : map_(map), checks_(std::move(checks)) {}

    CommHandle CreateFile(const std::string& path) override {
        const std::string name =
            path.starts_with(kWin32PathPrefix) ? path.substr(kWin32PathPrefix.size()) : path;
        const std::optional<std::string> device = map_.DevicePath(name);
        if (!device)
            return FailOpen(comm::ERROR_FILE_NOT_FOUND);
        // Whatever the map names, only a terminal is ever opened: a file or another device
        // must not be touched, let alone written to.
        struct stat status = {};
        if (stat(device->c_str(), &status) != 0)
            return FailOpen(CodeOfErrno(errno));
        if (!S_ISCHR(status.st_mode) || FiledOutsideTtys(status.st_rdev))
            return FailOpen(ENOTTY);
        // Everything that needs no descriptor comes first: until the line is open and raw, a
        // tty in its first, cooked state echoes back to the equipment whatever it sends. A
        // terminal program that opened the line plainly would read a part of the stream, and
        // its settings must not be touched; programs of the lock-file convention look before
        // they open, and so do we.
        const std::string node = NodePathOf(*device);
        if (AnotherProcessHasOpen(checks_.procRoot, node))
            return FailOpen(comm::ERROR_ACCESS_DENIED);
        std::optional<DeviceLock> lockFile = DeviceLock::Take(
            checks_.lockFolder, LockedDevice{LockFileNames(*device, node, status.st_rdev),
                                             status.st_rdev, checks_.devRoot});
        if (!lockFile)
            return FailOpen(comm::ERROR_ACCESS_DENIED);
        // O_NONBLOCK stays: a UART without carrier must not hang the open, and a write waits
        // for room in the driver's queue only as long as its time-out allows.
        const int fd = open(device->c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return FailOpen(CodeOfOpenErrno(errno));
        // Only root gets here past a set exclusive flag (the kernel refuses others with EBUSY).
        // Its holder's settings, unread input and flag stay as they are: the descriptor is
        // closed untouched.
        const bool killedHoldersFlag =
            IsPtySlave(status.st_rdev) && lockFile->RemovedLockOfEndedHolder();
        if (ExclusiveFlagSet(fd) && !killedHoldersFlag) {
            close(fd);
            return FailOpen(comm::ERROR_ACCESS_DENIED);
        }
        // flock keeps out a second opener of our own that comes between another's open and its
        // TIOCEXCL, also one in this process or running as root.
        LineState found;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !SaveLineState(fd, found))
            return Abandon(fd, nullptr, errno);
        termios settings{};
        uint32_t rate = 0;
        if (tcgetattr(fd, &settings) != 0)
            return Abandon(fd, &found, errno);
        const termios asFound = settings;
        MakeRawLine(settings);
        if (tcsetattr(fd, TCSANOW, &settings) != 0 || tcflush(fd, TCIFLUSH) != 0)
            return Abandon(fd, &found, errno);
        // TIOCEXCL keeps out other programs.
        if (ioctl(fd, TIOCEXCL) != 0 || !GetLineSpeed(fd, rate))
            return Abandon(fd, &found, errno);
        std::lock_guard lock(mutex_);
        lines_[fd] =
            Line{DcbFromTermios(asFound, rate), CommTimeouts{}, ReadCounters(fd), false, found,
                 std::move(*lockFile)};
        return fd;
    }

    bool CloseHandle(CommHandle handle) override {
        if (!Find(handle))
            return Fail(EBADF);
        DeviceLock lockFile;
        LineState found;
        CommTimeouts timeouts;
        {
            std::lock_guard lock(mutex_);
            const auto line = lines_.find(static_cast<int>(handle));
            lockFile = std::move(line->second.lockFile);
            found = line->second.found;
            timeouts = line->second.timeouts;
            lines_.erase(line);
        }
        // The last bytes go out at the line's settings; then the line is left as it was found.
        const int fd = static_cast<int>(handle);
        const Clock::time_point limit = Clock::now() + kCloseDrainLimit;
        TtyOutput output(fd);
        DrainOrDiscard(output,
                       std::min(WriteDeadline(timeouts, OutputQueued(fd)).value_or(limit), limit));
        // The lock file goes after the device is closed.
        Release(fd, &found);
        return true;
    }

    bool GetCommState(CommHandle handle, CommDcb& dcb) override {
        Line* line = Find(handle);
        if (!line)
            return Fail(EBADF);
        dcb = line->dcb;
        return true;
    }

    bool SetCommState(CommHandle handle, const CommDcb& dcb) override {
        Line* line = Find(handle);
        if (!line)
            return Fail(EBADF);
        const int fd = static_cast<int>(handle);
        termios before{};
        if (tcgetattr(fd, &before) != 0)
            return FailErrno();
        // A refused DCB changes nothing, as on Windows; the line stays as raw as it opened.
        termios settings = before;
        if (!MakeLineTermios(dcb, settings))
            return Fail(EINVAL);
        if (tcsetattr(fd, TCSANOW, &settings) != 0)
            return FailErrno();
        if (!SetLineSpeed(fd, dcb.BaudRate)) {
            const int error = errno;
            tcsetattr(fd, TCSANOW, &before);
            return Fail(CodeOfErrno(error));
        }
        if (!SetModemLines(fd, dcb))
            return FailErrno();
        line->dcb = dcb;
        return true;
    }

    bool SetCommTimeouts(CommHandle handle, const CommTimeouts& timeouts) override {
        Line* line = Find(handle);
        if (!line)
            return Fail(EBADF);
        line->timeouts = timeouts;
        return true;
    }

    bool ClearCommError(CommHandle handle, uint32_t& errors, CommStat& stat) override {
        Line* line = Find(handle);
        if (!line)
            return Fail(EBADF);
        const int fd = static_cast<int>(handle);
        errors = 0;
        if (line->counters) {
            if (const std::optional<LineCounters> now = ReadCounters(fd)) {
                errors = LineErrors(*line->counters, *now);
                line->counters = now;
            }
        }
        int inQueue = 0;
        int outQueue = 0;
        ioctl(fd, FIONREAD, &inQueue);
        ioctl(fd, TIOCOUTQ, &outQueue);
        stat.cbInQue = static_cast<uint32_t>(inQueue);
        stat.cbOutQue = static_cast<uint32_t>(outQueue);
        return true;
    }

    bool ClearCommBreak(CommHandle handle) override {
        if (!Find(handle))
            return Fail(EBADF);
        return ioctl(static_cast<int>(handle), TIOCCBRK) == 0 || FailErrno();
    }

    bool PurgeComm(CommHandle handle, uint32_t flags) override {
        if (!Find(handle))
            return Fail(EBADF);
        // Transfers are synchronous, so there is never one to abort: only the queues count.
        const bool input = flags & (comm::PURGE_RXCLEAR | comm::PURGE_RXABORT);
        const bool output = flags & (comm::PURGE_TXCLEAR | comm::PURGE_TXABORT);
        if (!input && !output)
            return true;
        const int queues = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
        return tcflush(static_cast<int>(handle), queues) == 0 || FailErrno();
    }

    bool ReadFile(CommHandle handle, void* buffer, uint32_t count, uint32_t& read) override {
        read = 0;
        Line* line = Find(handle);
        if (!line)
            return Fail(EBADF);
        line->hungUp = false;
        const int fd = static_cast<int>(handle);
        auto* bytes = static_cast<uint8_t*>(buffer);
        const CommTimeouts& timeouts = line->timeouts;
        const bool timed =
            timeouts.ReadTotalTimeoutMultiplier != 0 || timeouts.ReadTotalTimeoutConstant != 0;
        const auto total =
            std::chrono::milliseconds(uint64_t{count} * timeouts.ReadTotalTimeoutMultiplier +
                                      timeouts.ReadTotalTimeoutConstant);
        const std::optional<Clock::time_point> deadline =
            timed ? std::optional(Clock::now() + total) : std::nullopt;
        switch (ReadBefore(fd, bytes, count, read, deadline)) {
            case ReadEnd::Complete:
                break;
            case ReadEnd::TimedOut:
                return TimedOut();
            case ReadEnd::HungUp:
                return HangUp(*line);
            case ReadEnd::Failed:
                return FailErrno();
        }
        return true;
    }

    bool WriteFile(CommHandle handle, const void* buffer, uint32_t count,
                   uint32_t& written) override {
        written = 0;
        Line* line = Find(handle);
        if (!line)
            return Fail(EBADF);
        line->hungUp = false;
        const int fd = static_cast<int>(handle);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        const std::optional<Clock::time_point> deadline = WriteDeadline(line->timeouts, count);
        while (written < count) {
            const ssize_t put = ::write(fd, bytes + written, count - written);
            if (put > 0) {
                written += static_cast<uint32_t>(put);
            } else if (put == 0 || errno == EIO) {
                return HangUp(*line);
            } else if (errno == EAGAIN) {
                // The driver's queue is full: flow control holds the line, or nobody reads it.
                if (!WaitForRoom(fd, deadline)) {
                    if (errno != ETIMEDOUT)
                        return FailErrno();
                    return WriteTimedOut(fd, written);
                }
            } else if (errno != EINTR) {
                return FailErrno();
            }
        }
        return true;
    }

    bool FlushFileBuffers(CommHandle handle) override {
        Line* line = Find(handle);
        if (!line)
            return Fail(EBADF);
        const int fd = static_cast<int>(handle);
        TtyOutput output(fd);
        const Clock::time_point deadline =
            WriteDeadline(line->timeouts, OutputQueued(fd)).value_or(Clock::time_point::max());
        switch (DrainOrDiscard(output, deadline)) {
            case Drain::Left:
                return true;
            case Drain::TimedOut:
                return Fail(comm::ERROR_COUNTER_TIMEOUT);
            case Drain::Failed:
                break;
        }
        // A tty whose device has gone answers EIO, to the drain's asks as to a write.
        return errno == EIO ? HangUp(*line) : FailErrno();
    }

    uint32_t GetLastError() override { return tLastError; }

    std::string FormatMessage(uint32_t code) override {
        switch (code) {
            case comm::ERROR_COUNTER_TIMEOUT:
                return "A serial I/O operation completed because the time-out period expired.";
            case comm::ERROR_DEVICE_NOT_CONNECTED:
                return "The device is not connected.";
            case comm::ERROR_TIMEOUT:
                return "This operation returned because the timeout period expired.";
            default:
                return std::generic_category().message(static_cast<int>(code));
        }
    }

    uint32_t BytesWaiting(CommHandle handle) override {
        int waiting = 0;
        if (!Find(handle) || ioctl(static_cast<int>(handle), FIONREAD, &waiting) != 0)
            return 0;
        return static_cast<uint32_t>(waiting);
    }

    bool HungUp(CommHandle handle) override {
        const Line* line = Find(handle);
        return line && line->hungUp;
    }

private:
    struct Line {
        CommDcb dcb;
        CommTimeouts timeouts;
        std::optional<LineCounters> counters;  // none where the driver counts no errors
        bool hungUp = false;
        LineState found;  // put back at close
        DeviceLock lockFile;
    };

    // Only descriptors this device opened are ever touched. One thread at a time uses a handle,
    // so a line needs no lock of its own; the table does, for ports on other threads.
    Line* Find(CommHandle handle) {
        std::lock_guard lock(mutex_);
        const auto found = lines_.find(static_cast<int>(handle));
        return found == lines_.end() ? nullptr : &found->second;
    }

    static bool Fail(uint32_t code) {
        tLastError = code;
        return false;
    }

    static bool FailErrno() { return Fail(CodeOfErrno(errno)); }

    static CommHandle FailOpen(uint32_t code) {
        Fail(code);
        return comm::INVALID_HANDLE_VALUE;
    }

    // TIOCEXCL belongs to the tty and outlives the descriptor: cleared before closing, with
    // the settings the line had before we opened it (none before it was made raw).
    static void Release(int fd, const LineState* found) {
        if (!found) {
            close(fd);
            return;
        }
        TtyRelease line(fd);
        ReleaseLine(line, *found);
    }

    static CommHandle Abandon(int fd, const LineState* found, int error) {
        Release(fd, found);
        return FailOpen(CodeOfOpenErrno(error));
    }

    // Waits until the driver's queue takes more bytes; false with errno ETIMEDOUT after the
    // deadline.
    static bool WaitForRoom(int fd, const std::optional<Clock::time_point>& deadline) {
        const int waitMs = deadline ? MillisecondsUntil(*deadline) : -1;
        if (deadline && waitMs <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd ready{fd, POLLOUT, 0};
        return poll(&ready, 1, waitMs) >= 0 || errno == EINTR;
    }

    // As on Windows, a write that ran out of time reports the bytes that left, and the rest is
    // thrown away.
    static bool WriteTimedOut(int fd, uint32_t& written) {
        written -= std::min<uint32_t>(written, static_cast<uint32_t>(OutputQueued(fd)));
        tcflush(fd, TCOFLUSH);
        tLastError = comm::ERROR_COUNTER_TIMEOUT;
        return true;
    }

    // Win32 ends a timed-out read with success and fewer bytes.
    static bool TimedOut() {
        tLastError = comm::ERROR_COUNTER_TIMEOUT;
        return true;
    }

    static bool HangUp(Line& line) {
        line.hungUp = true;
        return Fail(comm::ERROR_DEVICE_NOT_CONNECTED);
    }

    const PortMap& map_;
    const HolderChecks checks_;
    std::mutex mutex_;
    std::map<int, Line> lines_;
};

}  // namespace

std::shared_ptr<CommDevice> MakeSystemCommDevice(const PortMap& map, const HolderChecks& checks) {
    return std::make_shared<PosixCommDevice>(map, checks);
}
