// The settings file read from arbitrary bytes, the way the console reads it at start-up: no
// failure, no hang, every value the same after the file has been written out again, integers
// read with the program's own conversion, and code page 1251 text that survives a round trip.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Cp1251.h"
#include "IniDocument.h"
#include "IniFile.h"
#include "IntConv.h"
#include "ScratchFile.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Start-up reads no more history than a fuzz input can hold keys for.
constexpr int kMaxHistory = 1000;

const std::vector<std::pair<std::string, std::string>> kConsoleKeys = {
    {"Form", "Top"},           {"Form", "Left"},          {"Form", "Width"},
    {"Form", "Height"},        {"Settings", "PortName"},  {"Settings", "baudRate"},
    {"Settings", "databits"},  {"Settings", "StopBits"},  {"Settings", "parity"},
    {"Settings", "BufSize"},   {"Settings", "GroupSize"}, {"Settings", "ReadTimeOut"},
    {"Settings", "ShiftData"}, {"Settings", "ClearData"},
};

void CheckDocument(std::string_view bytes) {
    const IniDocument document(bytes);
    const std::string written = document.Bytes();
    const IniDocument reread(written);
    Check(reread.Bytes() == written);
    for (const auto& [section, key] : kConsoleKeys)
        Check(reread.Value(section, key) == document.Value(section, key));
    for (const std::string section : {"Ports", "Settings", "ETerminal", ""}) {
        const auto values = document.SectionValues(section);
        Check(reread.SectionValues(section) == values);
        for (const auto& [key, value] : values)
            Check(document.Value(section, key) == value);
    }
}

void CheckFileReads(std::string_view bytes) {
    const std::string file = ScratchFile("VarloConsole.ini");
    WriteBytes(file, bytes);
    const TIniFile ini(file);
    for (const auto& [section, key] : kConsoleKeys) {
        const std::string text = ini.ReadString(section, key, "");
        Check(Cp1251ToUtf8(Utf8ToCp1251(text)) == text);
        Check(ini.ReadInteger(section, key, -7) == StrToIntDef(text, -7));
    }
    for (int n = 0; n < kMaxHistory; ++n) {
        if (ini.ReadString("ETerminal", "Item" + std::to_string(n), "No Value") == "No Value")
            break;
    }
    ini.ReadSectionValues("Ports");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckDocument(bytes);
    CheckFileReads(bytes);
    return 0;
}
