// The program's files on POSIX systems: descriptors, flock between copies of the program,
// rename(2) for the atomic replace.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileIo.h"

namespace {

int OpenRetrying(const std::string& fileName, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(fileName.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

File::Failure FailureOfErrno(int error) {
    switch (error) {
        case ENOENT:
            return File::Failure::Missing;
        case EEXIST:
            return File::Failure::Exists;
        default:
            return File::Failure::Other;
    }
}

FileStamp StampOf(const struct stat& info) {
    const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    return {true, info.st_dev, info.st_ino, info.st_size, ns(info.st_mtim)};
}

}  // namespace

FileStamp StampOfFile(const std::string& fileName) {
    struct stat info;
    return ::stat(fileName.c_str(), &info) == 0 ? StampOf(info) : FileStamp{};
}

// Only a plain file is one of the program's files: a pipe or a device put in its place would keep
// the start-up waiting for a writer, or reading without end. O_NONBLOCK keeps the open itself from
// waiting on a pipe; on a plain file it changes nothing.
File File::OpenExisting(const std::string& fileName, bool forWriting) {
    const int fd =
        OpenRetrying(fileName, (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return File(fd, FailureOfErrno(errno));
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return File(-1, Failure::Other);
    }
    return File(fd, Failure::None);
}

File File::CreateNew(const std::string& fileName) {
    const int fd = OpenRetrying(fileName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return File(fd, fd >= 0 ? Failure::None : FailureOfErrno(errno));
}

File::File(File&& other) noexcept : handle_(other.handle_), failure_(other.failure_) {
    other.handle_ = -1;
}

File::~File() {
    Close();
}

bool File::IsOpen() const {
    return handle_ >= 0;
}

std::optional<std::string> File::ReadAll() {
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(static_cast<int>(handle_), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

bool File::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

std::optional<int64_t> File::SeekToEnd() {
    const off_t end = ::lseek(static_cast<int>(handle_), 0, SEEK_END);
    return end >= 0 ? std::optional<int64_t>(end) : std::nullopt;
}

bool File::Truncate(int64_t size) {
    for (;;) {
        if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool File::Sync() {
    return ::fsync(static_cast<int>(handle_)) == 0;
}

std::optional<FileStamp> File::Stamp() {
    struct stat info;
    if (::fstat(static_cast<int>(handle_), &info) != 0)
        return std::nullopt;
    return StampOf(info);
}

bool File::TakeAccessRightsOf(const std::string& fileName) {
    struct stat old;
    if (::stat(fileName.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return true;
    return ::fchmod(static_cast<int>(handle_), old.st_mode & 07777) == 0;
}

// flock belongs to the open file, so another copy's descriptor is kept out, and unlike a
// byte-range lock it does not stop programs that merely read the file.
File::Lock File::TryLock() {
    for (;;) {
        if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0)
            return Lock::Taken;
        if (errno == EWOULDBLOCK)
            return Lock::Busy;
        if (errno != EINTR)
            return Lock::Failed;
    }
}

bool File::Close() {
    if (handle_ < 0)
        return true;
    const bool closed = ::close(static_cast<int>(handle_)) == 0;
    handle_ = -1;
    return closed;
}

bool MayReplaceFile(const std::string& fileName) {
    return ::access(fileName.c_str(), F_OK) != 0 || ::access(fileName.c_str(), W_OK) == 0;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& fileName) {
    return ::unlink(fileName.c_str()) == 0;
}

void SyncFolderOf(const std::string& fileName) {
    const std::string folder = fileName.substr(0, FileNameStart(fileName));
    const int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

uint32_t ProcessId() {
    return static_cast<uint32_t>(::getpid());
}

// A program started from a terminal, a file manager or a script inherits its streams.
void ConnectStandardStreams() {}
