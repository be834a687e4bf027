#include <gtest/gtest.h>

#include "AppPaths.h"
#include "LogFile.h"
#include "TempFolder.h"

namespace {

class AppPathsTest : public testing::Test {
protected:
    TempFolder folder;
    const std::string configHome = folder / "home/.config";
};

TEST_F(AppPathsTest, FilesLieBesideAWritableExecutable) {
    const AppPaths paths = AppPathsFor(folder / "VarloConsole", configHome);
    EXPECT_EQ(paths.executable, folder / "VarloConsole");
    EXPECT_EQ(paths.settingsFile, folder / "VarloConsole.ini");
    EXPECT_EQ(paths.logFile, folder / "VarloConsole.log");
    EXPECT_FALSE(std::filesystem::exists(configHome));
}

TEST_F(AppPathsTest, UnwritableFolderMovesBothFilesToTheConfigurationFolder) {
    // A folder that does not exist cannot be written, not even by root.
    const AppPaths paths = AppPathsFor(folder / "usr/bin/VarloConsole.bin", configHome);
    EXPECT_EQ(paths.executable, folder / "usr/bin/VarloConsole.bin");
    EXPECT_EQ(paths.settingsFile, configHome + "/VarloConsole/VarloConsole.ini");
    EXPECT_EQ(paths.logFile, configHome + "/VarloConsole/VarloConsole.log");
    EXPECT_TRUE(std::filesystem::is_directory(configHome + "/VarloConsole"));
}

TEST(DefaultAppPaths, FollowTheRunningExecutable) {
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string besideIt = executable.substr(0, executable.rfind('/') + 1);
    const AppPaths paths = DefaultAppPaths();
    EXPECT_EQ(paths.executable, executable);
    // Tests run from a build folder, which is writable.
    EXPECT_EQ(paths.settingsFile, besideIt + "VarloConsole.ini");
    EXPECT_EQ(paths.logFile, LogFileName(executable));
}

}  // namespace
