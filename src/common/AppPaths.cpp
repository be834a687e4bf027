#include "AppPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "FileIo.h"
#include "LogFile.h"

namespace {

constexpr char kSettingsName[] = "VarloConsole.ini";
constexpr char kOwnFolder[] = "VarloConsole/";

// The folder part, up to and including the last '/'.
std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1);
}

std::string FileNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The configuration folder may not exist yet on a fresh account; if it cannot
// be made, the first write of a file reports that with the file's own error.
std::string EnsureOwnFolder(const std::string& configHome) {
    const std::string folder = configHome + "/" + kOwnFolder;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::string RunningExecutable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr ? user->pw_dir : "";
}

std::string ConfigHome() {
    // Relative values are invalid by the XDG rules and must be ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        return config;
    }
    return HomeFolder() + "/.config";
}

}  // namespace

AppPaths AppPathsFor(const std::string& executablePath, const std::string& configHome) {
    const std::string executable = FullPath(executablePath);
    const std::string besideExecutable = FolderOf(executable);
    const std::string logName = LogFileName(executable);
    if (::access(besideExecutable.c_str(), W_OK) == 0) {
        return {executable, besideExecutable + kSettingsName, logName};
    }
    const std::string folder = EnsureOwnFolder(configHome);
    return {executable, folder + kSettingsName, folder + FileNameOf(logName)};
}

AppPaths DefaultAppPaths() {
    return AppPathsFor(RunningExecutable(), ConfigHome());
}
