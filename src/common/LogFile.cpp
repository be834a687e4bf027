#include "LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "FileIo.h"

namespace {

using Clock = std::chrono::steady_clock;

// Another copy of the program appending holds the lock only for the few
// microseconds of one record; two seconds covers a loaded machine too.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockPoll = std::chrono::milliseconds(10);

// A record read in a text viewer shows each send on its own line; the tool
// has always broken lines as LF then CR, and existing logs keep that form.
constexpr std::string_view kLineBreak = "\n\r";

[[noreturn]] void ThrowOpenError(const std::string& fileName) {
    throw EFOpenError("Cannot open file " + FullPath(fileName));
}

// Opens the existing log or creates a new one. A file that appears or vanishes
// between the two attempts (another copy creating, someone deleting) makes us
// try again rather than report a failure that is not real.
int OpenOrCreate(const std::string& fileName) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int fd = OpenFile(fileName, O_RDWR | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT)
            ThrowOpenError(fileName);
        fd = OpenFile(fileName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            throw EFCreateError("Cannot create file " + FullPath(fileName));
    }
    ThrowOpenError(fileName);
}

bool LockWithin(int fd, Clock::duration wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kLockPoll);
    }
}

}  // namespace

std::string LogFileName(const std::string& executablePath) {
    const size_t nameStart = executablePath.rfind('/') + 1;  // npos + 1 is 0
    const size_t dot = executablePath.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot >= nameStart;
    return executablePath.substr(0, hasExtension ? dot : std::string::npos) + ".log";
}

void WriteLog(const std::string& fileName, std::string_view bytes) {
    const UniqueFd file(OpenOrCreate(fileName));
    if (!LockWithin(file.get(), kLockWait))
        ThrowOpenError(fileName);
    // A log that cannot take the record (full disk) loses it silently: the
    // record is a by-product of a send that has already gone out.
    if (::lseek(file.get(), 0, SEEK_END) >= 0)
        WriteAll(file.get(), bytes);
}

std::string SendRecord(const uint8_t* bytes, size_t count) {
    std::string record(kLineBreak);
    record += "send ";
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            record += ',';
        record += std::to_string(bytes[i]);
    }
    record += kLineBreak;
    return record;
}

std::string ReceiveRecord(const uint8_t* bytes, size_t count) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string record;
    record.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        record += kHexDigits[bytes[i] >> 4];
        record += kHexDigits[bytes[i] & 0x0F];
        record += ' ';
    }
    return record;
}
