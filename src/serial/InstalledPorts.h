// The serial ports installed on a Linux machine, named COM1 ... COM99 as on Windows: first
// those the settings file names, then the kernel's serial devices. Reads only the settings and
// sysfs: no device is ever opened to probe, and the kernel's console is never listed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "PortMap.h"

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

// Rebuilds the map and returns the COM names in the order the system enumerates them (explicit
// ports first, then detected ones), unsorted: the caller's list box sorts.
std::vector<std::string> FillInstalledPorts(const PortListSources& sources, PortMap& map);
