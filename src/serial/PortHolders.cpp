#include "PortHolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>

namespace {

constexpr char kLockPrefix[] = "LCK..";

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

enum class Holder { None, Us, Other, Ended };

// Who the lock file names: none when there is no such file (or it cannot be read), ended when
// the process it names is gone or the file names none.
Holder HolderOf(const std::string& lockPath) {
    const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return Holder::None;
    char text[32];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length < 0)
        return Holder::None;
    const char* begin = text;
    const char* end = text + length;
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    int pid = 0;
    const auto [stop, error] = std::from_chars(begin, end, pid);
    if (error != std::errc{} || pid <= 0)
        return Holder::Ended;
    if (pid == getpid())
        return Holder::Us;
    // EPERM: the process lives, under another user.
    return kill(pid, 0) == 0 || errno == EPERM ? Holder::Other : Holder::Ended;
}

enum class Made { Yes, Exists, Cannot };

// Writes the file beside its place and links it in, so nobody ever reads a half-written lock.
Made MakeLockFile(const std::string& folder, const std::string& lockPath) {
    static std::atomic<unsigned> serial = 0;
    const std::string temporary =
        folder + "/LTMP." + std::to_string(getpid()) + "." + std::to_string(serial++);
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

bool IsProcessEntry(const char* name) {
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

bool ProcessHasOpen(int procFd, const char* pid, dev_t device) {
    const int fdFolder =
        openat(procFd, (std::string(pid) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdFolder < 0)
        return false;  // gone meanwhile, or another user's
    DIR* descriptors = fdopendir(fdFolder);
    if (descriptors == nullptr) {
        close(fdFolder);
        return false;
    }
    bool found = false;
    while (const dirent* entry = readdir(descriptors)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat status {};
        if (fstatat(fdFolder, entry->d_name, &status, 0) == 0 && S_ISCHR(status.st_mode) &&
            status.st_rdev == device) {
            found = true;
            break;
        }
    }
    closedir(descriptors);
    return found;
}

}  // namespace

std::string LockFileName(const std::string& devicePath) {
    return kLockPrefix + LastPart(devicePath);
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
                                           const std::vector<std::string>& devicePaths) {
    if (devicePaths.empty())
        return DeviceLock();
    for (const std::string& devicePath : devicePaths) {
        const std::string lockPath = folder + "/" + LockFileName(devicePath);
        switch (HolderOf(lockPath)) {
            case Holder::Other:
                return std::nullopt;
            case Holder::Ended:
                unlink(lockPath.c_str());
                break;
            case Holder::None:
            case Holder::Us:
                break;
        }
    }
    const std::string ours = folder + "/" + LockFileName(devicePaths.back());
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
                // The lock of a process that has ended holds nothing, also when another user's
                // file may not be removed from the shared folder: the port goes without our lock.
                if (unlink(ours.c_str()) != 0 && errno != ENOENT)
                    return DeviceLock();
                break;
            case Holder::None:
                break;
        }
    }
    return std::nullopt;
}

bool AnotherProcessHasOpen(const std::string& procRoot, dev_t device) {
    const int procFd = open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return false;
    DIR* processes = fdopendir(procFd);
    if (processes == nullptr) {
        close(procFd);
        return false;
    }
    const std::string self = std::to_string(getpid());
    bool found = false;
    while (const dirent* entry = readdir(processes)) {
        if (IsProcessEntry(entry->d_name) && self != entry->d_name &&
            ProcessHasOpen(procFd, entry->d_name, device)) {
            found = true;
            break;
        }
    }
    closedir(processes);
    return found;
}
