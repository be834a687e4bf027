// Where the program's files may go on Linux and other POSIX systems.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "AppPathsSystem.h"

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr ? user->pw_dir : "";
}

}  // namespace

std::string RunningExecutable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string UserConfigFolder() {
    // Relative values are invalid by the XDG rules and must be ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        return config;
    }
    return HomeFolder() + "/.config";
}

// /usr belongs to the package manager: a copy installed there keeps its files in the user's
// folder whoever runs it, root too (for whom access() would answer yes), so that root and the
// user never write two different settings files, and a package upgrade never meets files in
// its folders that it did not install.
bool MayKeepFilesIn(const std::string& folder) {
    return !folder.starts_with("/usr/") && ::access(folder.c_str(), W_OK) == 0;
}
