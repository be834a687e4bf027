// What only Windows has: backslash names, UTF-16 file names, the read-only attribute, mandatory
// file locks, %APPDATA%.
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "AppPathsSystem.h"
#include "FileIo.h"
#include "IniFile.h"
#include "LogFile.h"
#include "TempFolder.h"

namespace {

TEST(LogFile, FileNameOfABackslashPathTakesTheLogExtension) {
    // The dot in my.dir belongs to a folder and must not be taken for the start of an extension.
    // The last row names a drive but has no backslash.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\my.dir\\console", "C:\\my.dir\\console.log"},
        {"C:\\Tools\\VarloConsole.exe", "C:\\Tools\\VarloConsole.log"},
        {"C:console.exe", "C:console.log"},
    };
    for (const auto& [executable, log] : cases) {
        SCOPED_TRACE(executable);
        EXPECT_EQ(LogFileName(executable), log);
    }
}

TEST(Files, NamesBeyondTheAnsiCodePageWork) {
    TempFolder folder;
    const std::string own = Utf8Name(folder.path() / FsPath("Настройки"));
    std::filesystem::create_directory(FsPath(own));
    const std::string settings = own + "\\VarloConsole.ini";
    TIniFile(settings).WriteString("Form", "Top", "1");
    // A second object reads the value, so it has to come from the file and not from the memory of
    // the first.
    EXPECT_EQ(TIniFile(settings).ReadInteger("Form", "Top", 0), 1);
    const std::string log = own + "\\Журнал.log";
    WriteLog(log, "BF ");
    EXPECT_TRUE(std::filesystem::is_regular_file(FsPath(log)));
}

TEST(Files, ReadOnlySettingsFileIsNotReplaced) {
    TempFolder folder;
    const std::string fileName = folder / "VarloConsole.ini";
    WriteBytes(fileName, "[A]\r\nk=1\r\n");
    // Without the attribute the write below would be expected to succeed, so the test stops here
    // if it cannot be set.
    ASSERT_TRUE(SetFileAttributesW(FsPath(fileName).c_str(), FILE_ATTRIBUTE_READONLY));
    TIniFile ini(fileName);
    EXPECT_THROW(ini.WriteString("A", "k", "2"), EIniFileException);
    EXPECT_EQ(ReadBytes(fileName), "[A]\r\nk=1\r\n");
    // Clears the read-only attribute, which can keep the file from being deleted with its folder.
    SetFileAttributesW(FsPath(fileName).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Windows locks stop every other handle from the locked bytes; the log's lock must not stop a
// viewer that reads the records meanwhile.
TEST(Files, LockedLogCanStillBeRead) {
    TempFolder folder;
    const std::string log = folder / "VarloConsole.log";
    WriteLog(log, "BF ");
    File writer = File::OpenExisting(log, true);
    ASSERT_EQ(writer.TryLock(), File::Lock::Taken);
    // A second handle in the same process is enough, because Windows file locks belong to the
    // handle that took them.
    File other = File::OpenExisting(log, true);
    EXPECT_EQ(other.TryLock(), File::Lock::Busy);
    File viewer = File::OpenExisting(log, false);
    EXPECT_EQ(viewer.ReadAll(), "BF ");
}

TEST(AppPaths, ConfigurationFolderIsAppData) {
    TempFolder folder;
    const std::filesystem::path appData = folder.path() / FsPath("Роуминг");
    const wchar_t* saved = _wgetenv(L"APPDATA");
    // The value is copied because changing the environment can invalidate the pointer from
    // _wgetenv.
    const std::wstring restore = saved != nullptr ? saved : L"";
    ASSERT_EQ(_wputenv_s(L"APPDATA", appData.c_str()), 0);
    EXPECT_EQ(UserConfigFolder(), Utf8Name(appData));
    // An empty value removes the variable, so an APPDATA that was not set before is unset again.
    _wputenv_s(L"APPDATA", restore.c_str());
}

}  // namespace
