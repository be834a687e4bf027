/*
 * Converts between UTF-8 names and library paths, going through u8string so that the bytes are
 * taken as UTF-8 whatever the system's code page.
 */
#include "FileIo.h"

#include <system_error>

std::filesystem::path FsPath(const std::string& utf8Name) {
    return std::filesystem::path(std::u8string(utf8Name.begin(), utf8Name.end()));
}

std::string Utf8Name(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

std::string FullPath(const std::string& fileName) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(FsPath(fileName), error);
    return error ? fileName : Utf8Name(full);
}

// Counts in UTF-8 bytes: "/a/bc" gives 5 - 2 = 3.
size_t FileNameStart(const std::string& path) {
    return path.size() - Utf8Name(FsPath(path).filename()).size();
}
