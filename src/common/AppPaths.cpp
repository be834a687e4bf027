#include "AppPaths.h"

#include <filesystem>
#include <system_error>

#include "AppPathsSystem.h"
#include "FileIo.h"
#include "LogFile.h"
#include "TraceRecord.h"

namespace {

constexpr char kSettingsName[] = "VarloConsole.ini";
constexpr char kOwnFolder[] = "VarloConsole";
constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// The configuration folder may not exist yet on a fresh account; if it cannot
// be made, the first write of a file reports that with the file's own error.
std::string EnsureOwnFolder(const std::string& configHome) {
    const std::string folder = configHome + kSeparator + kOwnFolder + kSeparator;
    std::error_code ignored;
    std::filesystem::create_directories(FsPath(folder), ignored);
    return folder;
}

}  // namespace

AppPaths AppPathsFor(const std::string& executablePath, const std::string& configHome) {
    const std::string executable = FullPath(executablePath);
    const size_t nameStart = FileNameStart(executable);
    const std::string besideExecutable = executable.substr(0, nameStart);
    const std::string logName = LogFileName(executable);
    const std::string traceName = TraceFileName(executable);
    if (MayKeepFilesIn(besideExecutable))
        return {executable, besideExecutable + kSettingsName, logName, traceName};
    const std::string folder = EnsureOwnFolder(configHome);
    return {executable, folder + kSettingsName, folder + logName.substr(nameStart),
            folder + traceName.substr(nameStart)};
}

AppPaths DefaultAppPaths() {
    return AppPathsFor(RunningExecutable(), UserConfigFolder());
}
