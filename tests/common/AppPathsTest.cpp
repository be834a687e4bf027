/*
 * Checks where the settings, log and trace files are put for a given executable path. The fixture
 * supplies a temporary folder and the path of a configuration home inside it; the tests compare
 * the resulting paths and look at the disk for folders that were created. The last test uses the
 * running test program itself.
 */
#include <gtest/gtest.h>

#include "AppPaths.h"
#include "FileIo.h"
#include "LogFile.h"
#include "TempFolder.h"

namespace {

class AppPathsTest : public testing::Test {
protected:
    TempFolder folder;
    // Initialised from folder, so it must stay declared after it. This only forms a path; no
    // directory is made here.
    const std::string configHome = folder / "home/.config";
};

TEST_F(AppPathsTest, FilesLieBesideAWritableExecutable) {
    const AppPaths paths = AppPathsFor(folder / "VarloConsole", configHome);
    EXPECT_EQ(paths.executable, folder / "VarloConsole");
    EXPECT_EQ(paths.settingsFile, folder / "VarloConsole.ini");
    EXPECT_EQ(paths.logFile, folder / "VarloConsole.log");
    EXPECT_EQ(paths.traceFile, folder / "VarloConsole.trace");
    EXPECT_FALSE(std::filesystem::exists(configHome));
}

TEST_F(AppPathsTest, UnwritableFolderMovesBothFilesToTheConfigurationFolder) {
    // A folder that does not exist cannot be written, not even by root.
    const std::string executable = Utf8Name(folder.path() / "usr" / "bin" / "VarloConsole.bin");
    // The subfolder is VarloConsole although the executable is VarloConsole.bin.
    const std::string ownFolder = Utf8Name(FsPath(configHome) / "VarloConsole");
    const AppPaths paths = AppPathsFor(executable, configHome);
    EXPECT_EQ(paths.executable, executable);
    EXPECT_EQ(paths.settingsFile, Utf8Name(FsPath(ownFolder) / "VarloConsole.ini"));
    EXPECT_EQ(paths.logFile, Utf8Name(FsPath(ownFolder) / "VarloConsole.log"));
    EXPECT_EQ(paths.traceFile, Utf8Name(FsPath(ownFolder) / "VarloConsole.trace"));
    EXPECT_TRUE(std::filesystem::is_directory(FsPath(ownFolder)));
}

TEST(DefaultAppPaths, FollowTheRunningExecutable) {
    const AppPaths paths = DefaultAppPaths();
    const std::filesystem::path executable = FsPath(paths.executable);
    EXPECT_TRUE(executable.is_absolute());
    // Only the start is compared, so a suffix such as .exe does not matter.
    EXPECT_TRUE(executable.filename().string().starts_with("common_tests"));
    EXPECT_TRUE(std::filesystem::is_regular_file(executable));
    // Keeps the trailing separator, so a file name can be appended directly.
    const std::string besideIt = paths.executable.substr(0, FileNameStart(paths.executable));
    // Tests run from a build folder, which is writable.
    EXPECT_EQ(paths.settingsFile, besideIt + "VarloConsole.ini");
    EXPECT_EQ(paths.logFile, LogFileName(paths.executable));
}

}  // namespace
