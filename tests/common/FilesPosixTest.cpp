// What only POSIX systems have: access rights, symbolic links, a file-size limit, /usr.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "AppPaths.h"
#include "CaseName.h"
#include "FileSizeLimit.h"
#include "IniFileFixture.h"

namespace {

class IniFilePosixTest : public IniFileTest {};

TEST_F(IniFilePosixTest, WriteFailingHalfWayKeepsTheOldFileWhole) {
    const std::string before = "[A]\r\nk=1\r\n";
    WriteBytes(fileName, before);
    {
        // The old contents are 10 bytes, so the limit is 14, while the new contents exceed 100:
        // the write has to fail. The block ends the limit's lifetime before the checks below.
        const FileSizeLimit limit(before.size() + 4);
        EXPECT_THROW(ini.WriteString("A", "k", std::string(100, 'x')), EIniFileException);
    }
    EXPECT_EQ(ReadBytes(fileName), before);
    EXPECT_EQ(Read("A", "k"), "1");
    // One entry means that the settings file is alone in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
        << "the temporary file is left behind";
}

TEST_F(IniFilePosixTest, ReplacingKeepsPermissionsAndLinks) {
    const std::string target = folder / "real.ini";
    WriteBytes(target, "[A]\r\n");
    ::chmod(target.c_str(), 0640);
    // The object is given the name of the link, not of the file. A new file renamed over that name
    // would turn the link into a plain file and leave real.ini unchanged.
    std::filesystem::create_symlink(target, fileName);
    ini.WriteString("A", "k", "1");
    EXPECT_TRUE(std::filesystem::is_symlink(fileName));
    EXPECT_EQ(ReadBytes(target), "[A]\r\nk=1\r\n");
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type from st_mode and keeps the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The executable of a copy installed under /usr.
class AppPathsUnderUsr : public testing::TestWithParam<const char*> {};

// Run by root, as CI runs it, this shows that the rule does not rest on access rights alone.
TEST_P(AppPathsUnderUsr, CopyKeepsItsFilesInTheConfigurationFolder) {
    TempFolder folder;
    const std::string configHome = folder / ".config";
    const AppPaths paths = AppPathsFor(GetParam(), configHome);
    EXPECT_EQ(paths.settingsFile, configHome + "/VarloConsole/VarloConsole.ini");
    EXPECT_EQ(paths.logFile, configHome + "/VarloConsole/VarloConsole.log");
}

INSTANTIATE_TEST_SUITE_P(Executables, AppPathsUnderUsr,
                         testing::Values("/usr/bin/VarloConsole", "/usr/local/bin/VarloConsole"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return CaseName(info.index, info.param);
                         });

TEST(DefaultAppPaths, NameTheExecutableTheSystemRuns) {
    // On Linux this link leads to the running executable, so the expected name comes from the
    // system and not from the command line.
    EXPECT_EQ(DefaultAppPaths().executable, std::filesystem::read_symlink("/proc/self/exe"));
}

}  // namespace
