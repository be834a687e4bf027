// A settings file in a folder of its own for each test, and the settings object on it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "IniFile.h"
#include "TempFolder.h"

class IniFileTest : public testing::Test {
protected:
    TempFolder folder;
    const std::string fileName = folder / "VarloConsole.ini";
    TIniFile ini{fileName};

    std::string Read(const std::string& section, const std::string& key) const {
        return ini.ReadString(section, key, "<default>");
    }
    std::string Edited(const std::string& before, void (*edit)(TIniFile&)) {
        WriteBytes(fileName, before);
        edit(ini);
        return ReadBytes(fileName);
    }
};
