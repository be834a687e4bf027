/*
 * Goes through the arguments in order and answers the first one it knows, writing to the given
 * stream and returning 0. When it knows none, it writes nothing and returns no value.
 */
#include "CommandLine.h"

#include <ostream>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "Usage: VarloConsole [--help | --version]\n"
    "\n"
    "A console for talking byte by byte to fuel-station equipment over a serial port.\n"
    "Its settings (VarloConsole.ini) and log (VarloConsole.log) lie beside the program, or in\n"
    "~/.config/VarloConsole/ when that folder cannot be written.\n"
    "\n"
    "  --help      show this text and end\n"
    "  --version   show the version and end\n";

}  // namespace

std::optional<int> RunCommandLine(int argc, const char* const argv[], std::ostream& out) {
    // Starts at 1 because argv[0] is by convention the program's name. Matches are exact, so
    // "--Help" is passed over, and "--version --help" prints only the version.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            out << kUsage;
            return 0;
        }
        if (argument == "--version") {
            out << "VarloConsole " << VARLO_VERSION << '\n';
            return 0;
        }
    }
    return std::nullopt;
}
