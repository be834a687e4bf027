// Small POSIX file helpers shared by the settings file and the log: full names
// for messages, a descriptor that always gets closed, whole reads and writes
// that ride over interrupted and short calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The name as given when it is absolute, else the working folder, '/' and the name.
std::string FullPath(const std::string& fileName);

// Owns an open descriptor (or -1) and closes it.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// open(2), tried again when a signal interrupts it.
int OpenFile(const std::string& fileName, int flags, unsigned mode = 0);

// Everything up to the end of the file; nothing when a read fails.
std::optional<std::string> ReadAll(int fd);

// Writes every byte; false when the file takes no more.
bool WriteAll(int fd, std::string_view bytes);
