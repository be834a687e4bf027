// Every section and key of the console's settings file, the one table of the names it stores.
// Names in the file match without regard to case, so a key read as "baudRate" finds the one
// written as "BaudRate": both spellings reach the same key. They stay as they are because files
// already written and read by earlier copies of the console carry them.
#pragma once

struct SettingKey {
    const char* read;
    const char* written;
};

namespace settings_keys {

// The port and how the receive panes show what arrives.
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
// Whether the console keeps its trace of the line beside the log.
inline constexpr SettingKey kTrace{"Trace", "Trace"};

// The console window's outer place and size, frame included.
inline constexpr char kFormSection[] = "Form";
inline constexpr SettingKey kLeft{"Left", "Left"};
inline constexpr SettingKey kTop{"Top", "Top"};
inline constexpr SettingKey kWidth{"Width", "Width"};
inline constexpr SettingKey kHeight{"Height", "Height"};

// The command history, one key per entry from "Item0" on; the first missing key ends it.
inline constexpr char kHistorySection[] = "ETerminal";
inline constexpr SettingKey kHistoryItem{"Item", "Item"};  // followed by the entry's number

// Which device each COM name stands for where the system has no such names, and whether the
// kernel's serial devices are listed besides them; the program only reads it. Its other keys
// are COM names ("COM1" … "COM99", any case; ComNames.h).
inline constexpr char kPortsSection[] = "Ports";
inline constexpr SettingKey kDetect{"Detect", "Detect"};

}  // namespace settings_keys
