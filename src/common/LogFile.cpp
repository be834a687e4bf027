#include "LogFile.h"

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
File OpenOrCreate(const std::string& fileName) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        File existing = File::OpenExisting(fileName, true);
        if (existing.IsOpen())
            return existing;
        if (existing.OpenFailure() != File::Failure::Missing)
            ThrowOpenError(fileName);
        File created = File::CreateNew(fileName);
        if (created.IsOpen())
            return created;
        if (created.OpenFailure() != File::Failure::Exists)
            throw EFCreateError("Cannot create file " + FullPath(fileName));
    }
    ThrowOpenError(fileName);
}

bool LockWithin(File& file, Clock::duration wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        switch (file.TryLock()) {
            case File::Lock::Taken:
                return true;
            case File::Lock::Failed:
                return false;
            case File::Lock::Busy:
                break;
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kLockPoll);
    }
}

}  // namespace

std::string LogFileName(const std::string& executablePath) {
    const size_t nameStart = FileNameStart(executablePath);
    const size_t dot = executablePath.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot >= nameStart;
    return executablePath.substr(0, hasExtension ? dot : std::string::npos) + ".log";
}

void WriteLog(const std::string& fileName, std::string_view bytes) {
    File file = OpenOrCreate(fileName);
    if (!LockWithin(file, kLockWait))
        ThrowOpenError(fileName);
    // A log that cannot take the record (full disk) loses it silently: the
    // record is a by-product of a send that has already gone out.
    if (file.SeekToEnd())
        file.WriteAll(bytes);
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
