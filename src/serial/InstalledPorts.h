// The serial ports installed on the machine, named COM1 ... COM99 on every system. Windows
// lists the ports of its serial device map in the registry (InstalledPortsWin32.cpp). Linux
// lists first those the settings file names, then the kernel's serial devices
// (InstalledPorts.cpp), reading only the settings and sysfs: no device is ever opened to
// probe, and the kernel's console is never listed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ComNames.h"
#include "PortMap.h"

// Where Linux finds its ports; Windows needs none of it.
struct PortListSources {
    // COMn -> device path, in file order.
    std::vector<std::pair<std::string, std::string>> explicitPorts;
    bool detect = true;
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";

    // From the key/value pairs of the settings file's "Ports" section: COMn keys (any case,
    // n 1..99) are explicit ports; "Detect" (any case) read as an integer, 0 turns detection
    // off. Other keys, empty paths and repeated names (the first wins) are left out.
    static PortListSources FromPortsSection(
        const std::vector<std::pair<std::string, std::string>>& keyValues);
};

// The installed ports as one fill found them.
struct InstalledPortList {
    // COM names in the order the system enumerates them (on Linux explicit ports first, then
    // detected ones), unsorted: the caller's list box sorts.
    std::vector<std::string> names;
    // Why the fill stopped early, the names read before it kept: on Windows a registry value
    // that is not text, "Invalid data type for '<value name>'".
    std::optional<std::string> error;
};

// Rebuilds the map with the ports found.
InstalledPortList FillInstalledPorts(const PortListSources& sources, PortMap& map);
