// The console's stored settings as values, the one table of their keys in the settings file,
// and the reads and writes of each group in the order the console does them.
#pragma once

#include <cstdint>
#include <string>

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

// A key of the "Settings" section. Names in the file match without regard to case, so a key read
// as "baudRate" finds the one written as "BaudRate": both spellings reach the same key. They stay
// as they are because files already written and read by earlier copies of the console carry them.
struct SettingKey {
    const char* read;
    const char* written;
};

namespace settings_keys {
inline constexpr char kSection[] = "Settings";
inline constexpr SettingKey kPortName{"PortName", "PortName"};
inline constexpr SettingKey kBaudRate{"baudRate", "BaudRate"};
inline constexpr SettingKey kDataBits{"databits", "databits"};
inline constexpr SettingKey kStopBits{"StopBits", "StopBits"};
inline constexpr SettingKey kParity{"parity", "Parity"};
inline constexpr SettingKey kBufSize{"BufSize", "BufSize"};
inline constexpr SettingKey kGroupSize{"GroupSize", "GroupSize"};
inline constexpr SettingKey kReadTimeOut{"ReadTimeOut", "ReadTimeOut"};
inline constexpr SettingKey kShiftData{"ShiftData", "ShiftData"};
inline constexpr SettingKey kClearData{"ClearData", "ClearData"};
}  // namespace settings_keys

// The reads, a group at a time: a missing key keeps the default of the field. The line group
// reads "baudRate", "databits", "StopBits", "parity" in this order (an empty parity reads as N);
// the display group "BufSize", "GroupSize", "ReadTimeOut", "ShiftData", "ClearData".
std::string LoadPortName(const TIniFile& file);
LineSettings LoadLineSettings(const TIniFile& file);
void LoadDisplaySettings(const TIniFile& file, ConsoleSettings& settings);

// The writes, each key to disk at once, so that a write the file refuses leaves the keys before
// it stored: "BaudRate", "Parity", "databits", "StopBits"; "PortName"; "BufSize", "GroupSize",
// "ShiftData", "ClearData".
void StoreLineSettings(TIniFile& file, const LineSettings& line);
void StorePortName(TIniFile& file, const std::string& portName);
void StoreDisplaySettings(TIniFile& file, const DisplaySettings& display);
