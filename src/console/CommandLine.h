// What the program does with its command line before any window exists: --help and --version
// print and end the program. Every other argument is left to Qt.
#pragma once

#include <iosfwd>
#include <optional>

// The exit code when the command line asks for something other than the console; no value when
// the console is to start.
std::optional<int> RunCommandLine(int argc, const char* const argv[], std::ostream& out);
