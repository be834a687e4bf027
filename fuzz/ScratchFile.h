// A folder of the fuzz process's own for the files a target writes, removed at exit: on a memory
// file system where there is one, since the settings file syncs every write to the disk.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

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

inline void WriteScratch(const std::string& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ScratchBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
