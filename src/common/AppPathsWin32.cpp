// Where the program's files may go on Windows.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "AppPathsSystem.h"
#include "FileIo.h"

std::string RunningExecutable() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return {};
        if (length < name.size()) {
            name.resize(length);
            return Utf8Name(std::filesystem::path(name));
        }
        name.resize(name.size() * 2);
    }
}

std::string UserConfigFolder() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    return appData != nullptr ? Utf8Name(std::filesystem::path(appData)) : std::string();
}

// Write access to a folder depends on its rights, the user and UAC, so the one true answer is a
// file made there, which goes again when closed.
bool MayKeepFilesIn(const std::string& folder) {
    const std::wstring probe =
        FsPath(folder + "VarloConsole.probe" + std::to_string(GetCurrentProcessId())).wstring();
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}
