#include "LockFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr char kLockPrefix[] = "LCK..";
// The kernel's limit of PIDs (PID_MAX_LIMIT on 64-bit systems).
constexpr int32_t kLargestPid = 4 * 1024 * 1024;
constexpr std::string_view kDeviceFolder = "/dev/";
// How long a lock file may name no process before it counts as abandoned rather than being
// written: its maker writes the PID right after creating it.
constexpr auto kUnwrittenLockAge = std::chrono::minutes(1);

std::string LastPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The ten columns of text and a line end that the convention writes.
std::string LockText(pid_t pid) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return std::string(text, static_cast<size_t>(length));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The number the text starts with, as the programs of the convention read it (scanf's "%d"):
// blanks, digits, then a blank, a line end or the end. What follows is theirs to write: some add
// their program's name and their user ("%10d minicom engineer\n").
std::optional<pid_t> TextPid(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    int pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    const bool ended = end == text.data() + text.size() || IsBlank(*end);
    if (error != std::errc{} || !ended || pid <= 0)
        return std::nullopt;
    return pid;
}

enum class Holder { None, Us, Other, Ended };

Holder HolderNamed(pid_t pid) {
    if (pid == getpid())
        return Holder::Us;
    // EPERM: the process lives, under another user.
    return kill(pid, 0) == 0 || errno == EPERM ? Holder::Other : Holder::Ended;
}

bool OlderThan(const struct stat& status, std::chrono::seconds age) {
    const auto modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    return std::chrono::system_clock::now() - modified > age;
}

// Who the lock file names. A file that cannot be read, or that names no process yet, is busy:
// it may be being written. Only one that has named none for over a minute is abandoned.
Holder HolderOf(const std::string& lockPath) {
    const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? Holder::None : Holder::Other;
    char bytes[64];
    const ssize_t length = read(fd, bytes, sizeof bytes);
    struct stat status {};
    const bool stated = fstat(fd, &status) == 0;
    close(fd);
    if (length < 0 || !stated)
        return Holder::Other;
    if (const std::optional<pid_t> pid = LockedPid({bytes, static_cast<size_t>(length)}))
        return HolderNamed(*pid);
    return OlderThan(status, kUnwrittenLockAge) ? Holder::Ended : Holder::Other;
}

std::string UniqueNameIn(const std::string& folder, const char* prefix) {
    static std::atomic<unsigned> serial = 0;
    return folder + "/" + prefix + std::to_string(getpid()) + "." + std::to_string(serial++);
}

enum class Made { Yes, Exists, Cannot };

// Writes the file beside its place and links it in, so nobody ever reads a half-written lock.
Made MakeLockFile(const std::string& folder, const std::string& lockPath) {
    const std::string temporary = UniqueNameIn(folder, "LTMP.");
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return Made::Cannot;
    const std::string text = LockText(getpid());
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = close(fd) == 0;
    Made made = Made::Cannot;
    if (written && closed) {
        if (link(temporary.c_str(), lockPath.c_str()) == 0) {
            made = Made::Yes;
        } else if (errno == EEXIST) {
            made = Made::Exists;
        }
    }
    unlink(temporary.c_str());
    return made;
}

enum class Removal { Removed, Busy, NotAllowed };

// Renames the stale lock aside and judges it again there: of two programs removing the same
// lock only one renames it, and a live lock that another program made under the name meanwhile
// is put back. A stale lock that may not be removed (another user's, in a sticky folder) holds
// nothing.
Removal RemoveStale(const std::string& folder, const std::string& lockPath) {
    const std::string aside = UniqueNameIn(folder, "LSTALE.");
    if (rename(lockPath.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT)
            return Removal::Removed;  // another program removed it first
        return Removal::NotAllowed;
    }
    if (HolderOf(aside) == Holder::Ended) {
        unlink(aside.c_str());
        return Removal::Removed;
    }
    [[maybe_unused]] const int restored = link(aside.c_str(), lockPath.c_str());
    unlink(aside.c_str());
    return Removal::Busy;
}

}  // namespace

std::optional<pid_t> LockedPid(std::string_view bytes) {
    if (bytes.size() == sizeof(int32_t)) {
        int32_t pid = 0;
        std::memcpy(&pid, bytes.data(), sizeof pid);
        // Four characters of text ("123\n", "   \n") are read as text: as a number they would
        // be far above any PID the kernel gives. Text holds no NUL, and a PID's highest byte is
        // always zero, so four bytes with a NUL among them are binary, whatever they start with.
        const bool text = bytes.find('\0') == std::string_view::npos;
        if (!text && pid > 0 && pid <= kLargestPid)
            return pid;
    }
    return TextPid(bytes);
}

std::vector<std::string> LockFileNames(const std::string& openedPath, const std::string& nodePath,
                                       dev_t device) {
    std::vector<std::string> names;
    auto add = [&names](std::string name) {
        for (const std::string& known : names) {
            if (known == name)
                return;
        }
        names.push_back(std::move(name));
    };
    for (const std::string* path : {&nodePath, &openedPath}) {
        add(kLockPrefix + LastPart(*path));
        if (path->starts_with(kDeviceFolder)) {
            std::string below = path->substr(kDeviceFolder.size());
            std::replace(below.begin(), below.end(), '/', '_');
            add(kLockPrefix + below);
        }
    }
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "LCK.%03u.%03u", major(device), minor(device));
    add(numbers);
    return names;
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept : path_(std::exchange(other.path_, {})) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

DeviceLock::~DeviceLock() {
    Release();
}

void DeviceLock::Release() {
    if (!path_.empty() && HolderOf(path_) == Holder::Us)
        unlink(path_.c_str());
    path_.clear();
}

std::optional<DeviceLock> DeviceLock::Take(const std::string& folder,
                                           const std::vector<std::string>& names) {
    if (names.empty())
        return DeviceLock();
    for (const std::string& name : names) {
        const std::string lockPath = folder + "/" + name;
        switch (HolderOf(lockPath)) {
            case Holder::Other:
                return std::nullopt;
            case Holder::Ended:
                if (RemoveStale(folder, lockPath) == Removal::Busy)
                    return std::nullopt;
                break;
            case Holder::None:
            case Holder::Us:
                break;
        }
    }
    const std::string ours = folder + "/" + names.front();
    // Another program may make its lock between our look and our link: look again.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (MakeLockFile(folder, ours)) {
            case Made::Yes:
                return DeviceLock(ours);
            case Made::Cannot:
                return DeviceLock();
            case Made::Exists:
                break;
        }
        switch (HolderOf(ours)) {
            case Holder::Other:
                return std::nullopt;
            case Holder::Us:
                return DeviceLock();
            case Holder::Ended:
                switch (RemoveStale(folder, ours)) {
                    case Removal::Busy:
                        return std::nullopt;
                    case Removal::NotAllowed:
                        return DeviceLock();
                    case Removal::Removed:
                        break;
                }
                break;
            case Holder::None:
                break;
        }
    }
    return std::nullopt;
}
