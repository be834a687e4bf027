#include "LogFile.h"

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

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

// Which logs have failed since their last record, so the engineer is told once,
// not at every byte that follows.
class WriteFailures {
public:
    void SetHandler(LogWriteFailureHandler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    void Failed(const std::string& fullName) {
        LogWriteFailureHandler handler;
        {
            std::lock_guard lock(mutex_);
            if (!failing_.insert(fullName).second)
                return;
            handler = handler_;
        }
        if (handler)
            handler("Cannot write to file " + fullName);
    }

    void Succeeded(const std::string& fullName) {
        std::lock_guard lock(mutex_);
        failing_.erase(fullName);
    }

private:
    std::mutex mutex_;
    LogWriteFailureHandler handler_;
    std::set<std::string> failing_;
};

WriteFailures& Failures() {
    static WriteFailures failures;
    return failures;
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

std::string WithExtension(const std::string& executablePath, std::string_view extension) {
    const size_t nameStart = FileNameStart(executablePath);
    const size_t dot = executablePath.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot >= nameStart;
    return executablePath.substr(0, hasExtension ? dot : std::string::npos) +
           std::string(extension);
}

std::string LogFileName(const std::string& executablePath) {
    return WithExtension(executablePath, ".log");
}

void WriteLog(const std::string& fileName, std::string_view bytes) {
    File file = OpenOrCreate(fileName);
    if (!LockWithin(file, kLockWait))
        ThrowOpenError(fileName);
    const std::string fullName = FullPath(fileName);
    const std::optional<int64_t> end = file.SeekToEnd();
    if (end && file.WriteAll(bytes)) {
        Failures().Succeeded(fullName);
        return;
    }
    // A cut record would run into the next one and garble both: the file goes
    // back to where it ended, under the lock, before another writer appends.
    if (end)
        file.Truncate(*end);
    Failures().Failed(fullName);
}

void AppendOrTell(const std::string& fileName, std::string_view bytes) {
    try {
        WriteLog(fileName, bytes);
    } catch (const Exception&) {
        Failures().Failed(FullPath(fileName));
    }
}

void SetLogWriteFailureHandler(LogWriteFailureHandler handler) {
    Failures().SetHandler(std::move(handler));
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
