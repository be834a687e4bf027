// A folder of the process's own for the files that a fuzz target writes, removed at exit: on a
// memory file system where there is one, since the settings file syncs every write to the disk.
// The files are read and written with ReadBytes and WriteBytes.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "FileBytes.h"

class ScratchFolder {
public:
    ScratchFolder() {
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path root =
            std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        path_ = root / ("varlo-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    friend std::string ScratchFile(const std::string& name);
    std::filesystem::path path_;
};

inline std::string ScratchFile(const std::string& name) {
    static const ScratchFolder folder;
    return (folder.path_ / name).string();
}
