/*
 * Puts the working folder before a relative name; if that folder cannot be read, the name comes
 * back unchanged.
 */
#include "FullPath.h"

#include <filesystem>
#include <system_error>

std::string FullPath(const std::string& fileName) {
    if (fileName.starts_with('/'))
        return fileName;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error)
        return fileName;
    return folder.string() + "/" + fileName;
}
