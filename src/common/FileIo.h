// The program's own files as the settings file and the log need them, one small implementation
// per system (FileIoPosix.cpp, FileIoWin32.cpp): full names for messages, whole reads and writes,
// a lock between copies of the program, and the steps of an atomic replace. Names are UTF-8 on
// every system. Nothing here throws; failures come back as results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What tells one version of a file from another without reading it.
struct FileStamp {
    bool exists = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// Between the program's UTF-8 names and the library's paths (which on Windows would otherwise
// take a std::string in the ANSI code page).
std::filesystem::path FsPath(const std::string& utf8Name);
std::string Utf8Name(const std::filesystem::path& path);

// The name as given when it is absolute, else made absolute from the working folder.
std::string FullPath(const std::string& fileName);

// Where the file-name part of a path begins: after its last folder separator, or 0.
size_t FileNameStart(const std::string& path);

// The status of the file as it is on disk; exists is false when it cannot be asked.
FileStamp StampOfFile(const std::string& fileName);

// An open file, always closed by the destructor. Opened files are shared: other programs may
// read, write and delete them meanwhile.
class File {
public:
    enum class Failure { None, Missing, Exists, Other };
    enum class Lock { Taken, Busy, Failed };

    // An existing plain file; a folder, a pipe or a device in its place fails (Failure::Other)
    // without waiting.
    static File OpenExisting(const std::string& fileName, bool forWriting);
    // A new file for writing; Failure::Exists when there is one.
    static File CreateNew(const std::string& fileName);

    File(File&& other) noexcept;
    File& operator=(File&&) = delete;
    File(const File&) = delete;
    ~File();

    bool IsOpen() const;
    // Why the open failed.
    Failure OpenFailure() const { return failure_; }

    // Everything from the current place to the end; nothing when a read fails.
    std::optional<std::string> ReadAll();
    // Writes every byte; false when the file takes no more.
    bool WriteAll(std::string_view bytes);
    // The new place, which is the file's size; nothing when the file cannot be asked.
    std::optional<int64_t> SeekToEnd();
    // Cuts the file back to the size, or makes it that long.
    bool Truncate(int64_t size);
    // Waits until the bytes are on the disk.
    bool Sync();
    std::optional<FileStamp> Stamp();
    // Gives the file the access rights of another one (that one's, when it is a plain file).
    bool TakeAccessRightsOf(const std::string& fileName);

    // An exclusive lock between copies of the program appending to the file; other programs
    // are never stopped by it. Does not wait.
    Lock TryLock();

    // Closes now; false when the system reports that the last writes failed.
    bool Close();

private:
    File(intptr_t handle, Failure failure) : handle_(handle), failure_(failure) {}

    intptr_t handle_;
    Failure failure_;
};

// Whether the program may put a new file in place of this one: a file that exists but may not be
// written is left alone, although replacing it through its folder would work, as on Windows.
bool MayReplaceFile(const std::string& fileName);

// Renames a file over another in one atomic step.
bool MoveFileOver(const std::string& from, const std::string& to);

bool RemoveFile(const std::string& fileName);

// Makes a rename in the folder of the file survive a power cut, where the system needs that.
void SyncFolderOf(const std::string& fileName);

// Tells this process's temporary files from another's.
uint32_t ProcessId();

// Connects standard output and error, where the system left them unconnected, to the console of
// the command prompt that started the program: a Windows window program has none of its own.
// Streams already connected (a terminal, a file, a pipe) are kept.
void ConnectStandardStreams();
