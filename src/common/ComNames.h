// The names of serial ports: the program calls them COM1 to COM99 on every system, so that its
// settings file and messages read the same everywhere. Two rules, on purpose:
// - the port list names ports strictly "COMn", n from 1 to 99 in decimal without a leading zero
//   (the Ports section of the settings file, the kernel's devices, varlo-sim);
// - the port object takes any name "COM" followed by what the program's integer conversion reads
//   as 1 to 128, so "COM$A", "COMX1" and "COM 1" pass: a settings file may hold such a name, and
//   the port object keeps it as it is rather than refuse the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr int kMaxComNumber = 99;

// The n of "COMn" (any letter case, n from 1 to 99); nothing for any other name. A leading zero
// is refused: Windows never names a port "COM05", so such a key is a typing error rather than a
// second spelling of COM5.
std::optional<int> ComNumber(std::string_view name);
std::string ComName(int number);

// Whether the port object accepts the name, already in capitals.
bool IsPortObjectName(std::string_view upperName);

// ASCII letters compared without regard to case, as Windows compares port, section and key names.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
