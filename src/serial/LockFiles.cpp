#include "LockFiles.h"

#include <dirent.h>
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
#include <memory>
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

// Ended: the lock names a process that has ended; Abandoned: it has named none for too long.
enum class Holder { None, Us, Other, Ended, Abandoned };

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
    struct stat status = {};
    const bool stated = fstat(fd, &status) == 0;
    close(fd);
    if (length < 0 || !stated)
        return Holder::Other;
    if (const std::optional<pid_t> pid = LockedPid({bytes, static_cast<size_t>(length)}))
        return HolderNamed(*pid);
    return OlderThan(status, kUnwrittenLockAge) ? Holder::Abandoned : Holder::Other;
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

bool IsStale(Holder holder) {
    return holder == Holder::Ended || holder == Holder::Abandoned;
}

// Gone: another program removed the lock first.
enum class Removal { Removed, RemovedEnded, Gone, Busy, NotAllowed };

// Renames the stale lock aside and judges it again there: of two programs removing the same
// lock only one renames it, and a live lock that another program made under the name meanwhile
// is put back. A stale lock that may not be removed (another user's, in a sticky folder) holds
// nothing.
Removal RemoveStale(const std::string& folder, const std::string& lockPath) {
    const std::string aside = UniqueNameIn(folder, "LSTALE.");
    if (rename(lockPath.c_str(), aside.c_str()) != 0)
        return errno == ENOENT ? Removal::Gone : Removal::NotAllowed;
    const Holder holder = HolderOf(aside);
    if (IsStale(holder)) {
        unlink(aside.c_str());
        return holder == Holder::Ended ? Removal::RemovedEnded : Removal::Removed;
    }
    [[maybe_unused]] const int restored = link(aside.c_str(), lockPath.c_str());
    unlink(aside.c_str());
    return Removal::Busy;
}

enum class Look { Free, Busy, Ours, Stuck };

// Looks at one lock file that names the device and removes it when it is stale. Stuck: stale,
// but it may not be removed.
Look Clear(const std::string& folder, const std::string& lockPath, bool& removedEnded) {
    const Holder holder = HolderOf(lockPath);
    if (holder == Holder::Other)
        return Look::Busy;
    if (holder == Holder::Us)
        return Look::Ours;
    if (holder == Holder::None)
        return Look::Free;
    switch (RemoveStale(folder, lockPath)) {
        case Removal::RemovedEnded:
            removedEnded = true;
            return Look::Free;
        case Removal::Removed:
        case Removal::Gone:
            return Look::Free;
        case Removal::Busy:
            return Look::Busy;
        case Removal::NotAllowed:
            break;
    }
    return Look::Stuck;
}

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

bool IsDevice(const std::string& path, dev_t device) {
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == device;
}

bool IsFolder(const std::string& path) {
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The path below the folder that the name spells with '/' as '_' ("serial_by-id_usb-FTDI_FT232R_
// A1-if00-port0"). Names of devices and links hold '_' of their own, so a '_' is taken for a '/'
// only where what comes before it names a folder that is there; "." and ".." never climb out.
bool SpelledBelow(const std::string& folder, std::string_view rest, dev_t device) {
    if (IsDevice(folder + "/" + std::string(rest), device))
        return true;
    for (size_t cut = rest.find('_'); cut != std::string_view::npos;
         cut = rest.find('_', cut + 1)) {
        const std::string_view part = rest.substr(0, cut);
        if (part.empty() || part == "." || part == "..")
            continue;
        const std::string below = folder + "/" + std::string(part);
        if (IsFolder(below) && SpelledBelow(below, rest.substr(cut + 1), device))
            return true;
    }
    return false;
}

// "LCK.MMM.mmm": the device's major and minor numbers.
std::optional<dev_t> NumberedDevice(std::string_view numbers) {
    const size_t dot = numbers.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    unsigned majorNumber = 0;
    unsigned minorNumber = 0;
    const char* const end = numbers.data() + numbers.size();
    const auto [majorEnd, majorError] =
        std::from_chars(numbers.data(), numbers.data() + dot, majorNumber);
    const auto [minorEnd, minorError] = std::from_chars(numbers.data() + dot + 1, end, minorNumber);
    if (majorError != std::errc{} || majorEnd != numbers.data() + dot ||
        minorError != std::errc{} || minorEnd != end)
        return std::nullopt;
    return makedev(majorNumber, minorNumber);
}

// The lock files that name the device: those under the names derived from its paths, looked at
// even where the folder may not be listed, and every other whose name leads to the device.
std::vector<std::string> LocksNaming(const std::string& folder, const LockedDevice& device) {
    std::vector<std::string> locks = device.names;
    const std::unique_ptr<DIR, FolderCloser> entries(opendir(folder.c_str()));
    if (!entries)
        return locks;
    while (const dirent* entry = readdir(entries.get())) {
        const std::string name = entry->d_name;
        if (std::find(locks.begin(), locks.end(), name) == locks.end() &&
            LockNamesDevice(name, device.device, device.devRoot)) {
            locks.push_back(name);
        }
    }
    return locks;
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

bool LockNamesDevice(const std::string& lockName, dev_t device, const std::string& devRoot) {
    const std::string_view name = lockName;
    if (name.starts_with(kLockPrefix)) {
        const std::string_view rest = name.substr(std::strlen(kLockPrefix));
        if (rest.empty())
            return false;
        const std::string bare(rest);
        return IsDevice(devRoot + "/serial/by-id/" + bare, device) ||
               IsDevice(devRoot + "/serial/by-path/" + bare, device) ||
               SpelledBelow(devRoot, rest, device);
    }
    constexpr std::string_view kNumberedPrefix = "LCK.";
    if (!name.starts_with(kNumberedPrefix))
        return false;
    const std::optional<dev_t> numbered = NumberedDevice(name.substr(kNumberedPrefix.size()));
    return numbered && *numbered == device;
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      removedEnded_(std::exchange(other.removedEnded_, false)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::exchange(other.path_, {});
        removedEnded_ = std::exchange(other.removedEnded_, false);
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

std::optional<DeviceLock> DeviceLock::Take(const std::string& folder, const LockedDevice& device) {
    if (device.names.empty())
        return DeviceLock();
    bool removedEnded = false;
    for (const std::string& name : LocksNaming(folder, device)) {
        if (Clear(folder, folder + "/" + name, removedEnded) == Look::Busy)
            return std::nullopt;
    }
    const std::string ours = folder + "/" + device.names.front();
    // Another program may make its lock between our look and our link: look again.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (MakeLockFile(folder, ours)) {
            case Made::Yes:
                return DeviceLock(ours, removedEnded);
            case Made::Cannot:
                return DeviceLock({}, removedEnded);
            case Made::Exists:
                break;
        }
        switch (Clear(folder, ours, removedEnded)) {
            case Look::Busy:
                return std::nullopt;
            case Look::Ours:
            case Look::Stuck:
                return DeviceLock({}, removedEnded);
            case Look::Free:
                break;
        }
    }
    return std::nullopt;
}
