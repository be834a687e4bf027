// The console's stored settings as values, and the reads and writes of each group in the order
// the console does them; the names they use are those of the key table (SettingsKeys.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SettingsKeys.h"

class TIniFile;

// The line parameters of the console's port.
struct LineSettings {
    int32_t baudRate = 38400;
    int32_t dataBits = 8;
    int32_t stopBits = 0;  // 0 one stop bit, 1 one and a half, 2 two
    char parity = 'N';     // N, O, E, M or S

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// How the receive panes show what arrives, and whether a send clears them.
struct DisplaySettings {
    int32_t bufSize = 1000;
    int32_t groupSize = 1000;
    bool shiftData = false;
    bool clearData = true;
};

struct ConsoleSettings {
    std::string portName = "COM1";
    LineSettings line;
    DisplaySettings display;
    int32_t readTimeOut = 300;  // milliseconds; no control shows it
};

// What the settings dialog shows and hands back.
struct SettingsChoice {
    std::string portName;  // empty where there is no port, or the list has none selected
    LineSettings line;
    DisplaySettings display;
};

// The console window's stored outer place and size, frame included; each 0 when the file has
// none.
struct WindowPlace {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The reads, a group at a time: a missing key keeps the default of the field. The line group
// reads "baudRate", "databits", "StopBits", "parity" in this order (an empty parity reads as N);
// the display group "BufSize", "GroupSize", "ReadTimeOut", "ShiftData", "ClearData"; the history
// its entries up to the first missing one.
std::string LoadPortName(const TIniFile& file);
LineSettings LoadLineSettings(const TIniFile& file);
void LoadDisplaySettings(const TIniFile& file, ConsoleSettings& settings);
WindowPlace LoadWindowPlace(const TIniFile& file);
std::vector<std::string> LoadHistory(const TIniFile& file);
bool LoadTracing(const TIniFile& file);  // off where the file does not say

// The writes, each key to disk at once unless the file is inside an update, so that a write the
// file refuses leaves the keys before it stored: "BaudRate", "Parity", "databits", "StopBits";
// "PortName"; "BufSize", "GroupSize", "ShiftData", "ClearData"; "Top", "Left", "Width",
// "Height"; the history's entries in their order.
void StoreLineSettings(TIniFile& file, const LineSettings& line);
void StorePortName(TIniFile& file, const std::string& portName);
void StoreDisplaySettings(TIniFile& file, const DisplaySettings& display);
void StoreWindowPlace(TIniFile& file, const WindowPlace& place);
void StoreHistory(TIniFile& file, const std::vector<std::string>& entries);
void StoreTracing(TIniFile& file, bool on);
