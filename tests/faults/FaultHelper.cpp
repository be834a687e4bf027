// A second process for the fault tests, doing what another copy of the program would:
//   open-port DEVICE LOCKS  opens DEVICE as COM1 with its lock file in the folder LOCKS, prints
//                           "open" or the port's error, and holds the port until its standard
//                           input closes;
//   write-settings FILE     writes the two versions of a large history to FILE by turns, for
//                           ever, until it is killed, printing "written" after each.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "CommPorts.h"
#include "HistoryFile.h"
#include "IniFile.h"
#include "PortMap.h"

namespace {

int OpenPort(const std::string& device, const std::string& lockFolder) {
    PortMap map;
    map.Replace({{"COM1", device}});
    TCommPort port(MakeSystemCommDevice(map, HolderChecks{lockFolder}));
    try {
        port.Open();
    } catch (const std::exception& error) {
        std::cout << error.what() << std::endl;
        return 1;
    }
    std::cout << "open" << std::endl;
    char ignored;
    while (::read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    return 0;
}

[[noreturn]] void WriteSettingsForEver(const std::string& file) {
    TIniFile ini(file);
    for (int version = 0;; version = 1 - version) {
        WriteHistoryVersion(ini, version);
        std::cout << "written" << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (mode == "open-port" && argc == 4)
        return OpenPort(argv[2], argv[3]);
    if (mode == "write-settings" && argc == 3)
        WriteSettingsForEver(argv[2]);
    std::cerr << "usage: varlo_fault_helper open-port DEVICE LOCKS | write-settings FILE\n";
    return 2;
}
