// The program's files on Windows: wide-character calls on UTF-8 names, LockFileEx between
// copies of the program, MoveFileExW for the atomic replace.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "FileIo.h"

namespace {

constexpr intptr_t kNoHandle = -1;

// The log lock is one byte far beyond any log: Windows locks are mandatory, and a lock on the
// records themselves would make programs that only read the log fail while a copy appends.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFF0;

HANDLE Native(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::wstring Wide(const std::string& utf8Name) {
    return FsPath(utf8Name).wstring();
}

File::Failure FailureOfLastError() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return File::Failure::Missing;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return File::Failure::Exists;
        default:
            return File::Failure::Other;
    }
}

int64_t Join(DWORD high, DWORD low) {
    return static_cast<int64_t>((uint64_t{high} << 32) | low);
}

int64_t Nanoseconds(const FILETIME& time) {
    return Join(time.dwHighDateTime, time.dwLowDateTime) * 100;
}

// The status as one call tells it for a name, with the creation time standing in for the file's
// identity (a file put in place by a rename keeps its own). Reading the status is the cost of
// every read of the settings, thousands at start-up, so it is one call and no opening.
FileStamp StampOf(const FILETIME& created, const FILETIME& written, DWORD sizeHigh, DWORD sizeLow) {
    return {true, 0, static_cast<uint64_t>(Nanoseconds(created)), Join(sizeHigh, sizeLow),
            Nanoseconds(written)};
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

intptr_t OpenNative(const std::string& fileName, DWORD access, DWORD disposition) {
    const HANDLE handle = CreateFileW(Wide(fileName).c_str(), access, kShareAll, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<intptr_t>(handle);
}

}  // namespace

FileStamp StampOfFile(const std::string& fileName) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(Wide(fileName).c_str(), GetFileExInfoStandard, &info))
        return {};
    return StampOf(info.ftCreationTime, info.ftLastWriteTime, info.nFileSizeHigh,
                   info.nFileSizeLow);
}

// A folder does not open without FILE_FLAG_BACKUP_SEMANTICS; a device or a pipe does, and is
// turned away, as on POSIX.
File File::OpenExisting(const std::string& fileName, bool forWriting) {
    const DWORD access = forWriting ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const intptr_t handle = OpenNative(fileName, access, OPEN_EXISTING);
    if (handle == kNoHandle)
        return File(handle, FailureOfLastError());
    if (GetFileType(Native(handle)) != FILE_TYPE_DISK) {
        CloseHandle(Native(handle));
        return File(kNoHandle, Failure::Other);
    }
    return File(handle, Failure::None);
}

File File::CreateNew(const std::string& fileName) {
    const intptr_t handle = OpenNative(fileName, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    return File(handle, handle != kNoHandle ? Failure::None : FailureOfLastError());
}

File::File(File&& other) noexcept : handle_(other.handle_), failure_(other.failure_) {
    other.handle_ = kNoHandle;
}

File::~File() {
    Close();
}

bool File::IsOpen() const {
    return handle_ != kNoHandle;
}

std::optional<std::string> File::ReadAll() {
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(Native(handle_), buffer, sizeof buffer, &count, nullptr))
            return std::nullopt;
        if (count == 0)
            return bytes;
        bytes.append(buffer, count);
    }
}

bool File::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
        DWORD count = 0;
        if (!WriteFile(Native(handle_), bytes.data(), chunk, &count, nullptr) || count == 0)
            return false;
        bytes.remove_prefix(count);
    }
    return true;
}

std::optional<int64_t> File::SeekToEnd() {
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(Native(handle_), LARGE_INTEGER{}, &end, FILE_END))
        return std::nullopt;
    return end.QuadPart;
}

bool File::Truncate(int64_t size) {
    LARGE_INTEGER place{};
    place.QuadPart = size;
    return SetFilePointerEx(Native(handle_), place, nullptr, FILE_BEGIN) &&
           SetEndOfFile(Native(handle_));
}

bool File::Sync() {
    return FlushFileBuffers(Native(handle_));
}

std::optional<FileStamp> File::Stamp() {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(Native(handle_), &info))
        return std::nullopt;
    return StampOf(info.ftCreationTime, info.ftLastWriteTime, info.nFileSizeHigh,
                   info.nFileSizeLow);
}

// A new file in the folder takes the folder's inherited rights, as the old one did.
bool File::TakeAccessRightsOf(const std::string&) {
    return true;
}

File::Lock File::TryLock() {
    OVERLAPPED place{};
    place.Offset = kLockOffsetLow;
    place.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(Native(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &place)) {
        return Lock::Taken;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION ? Lock::Busy : Lock::Failed;
}

// Windows frees the locks of a closed handle only when it gets round to it, so the lock is
// given back first and the next copy need not wait for that.
bool File::Close() {
    if (handle_ == kNoHandle)
        return true;
    OVERLAPPED place{};
    place.Offset = kLockOffsetLow;
    place.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(Native(handle_), 0, 1, 0, &place);
    const bool closed = CloseHandle(Native(handle_));
    handle_ = kNoHandle;
    return closed;
}

bool MayReplaceFile(const std::string& fileName) {
    const DWORD attributes = GetFileAttributesW(Wide(fileName).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ||
           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool RemoveFile(const std::string& fileName) {
    return DeleteFileW(Wide(fileName).c_str());
}

// MOVEFILE_WRITE_THROUGH has already put the rename on the disk.
void SyncFolderOf(const std::string&) {}

uint32_t ProcessId() {
    return GetCurrentProcessId();
}

// A window program has no console: started from a command prompt, it attaches to the prompt's
// and reopens the streams on it, so what it prints appears there.
void ConnectStandardStreams() {
    const auto connected = [](DWORD stream) {
        const HANDLE handle = GetStdHandle(stream);
        return handle != nullptr && handle != INVALID_HANDLE_VALUE;
    };
    const bool output = connected(STD_OUTPUT_HANDLE), error = connected(STD_ERROR_HANDLE);
    if ((output && error) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!output)
        std::freopen("CONOUT$", "w", stdout);
    if (!error)
        std::freopen("CONOUT$", "w", stderr);
}
