// The large settings file that a writer killed in the middle of a write leaves behind: a history
// of many long entries, in one of two versions, so the file on disk can be told from a torn one.
#pragma once

#include <string>

#include "IniFile.h"

inline constexpr int kHistoryEntries = 20000;

inline std::string HistoryEntry(int version, int index) {
    return std::to_string(version) + "," + std::to_string(index) + std::string(40, '0' + version);
}

// The whole history as the close sequence writes it: one batch, one replace of the file.
inline void WriteHistoryVersion(TIniFile& ini, int version) {
    ini.BeginUpdate();
    for (int i = 0; i < kHistoryEntries; ++i)
        ini.WriteString("ETerminal", "Item" + std::to_string(i), HistoryEntry(version, i));
    ini.EndUpdate();
}
