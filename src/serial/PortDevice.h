// What the program can tell about the device behind a COM name without opening it: on Linux
// a COM name stands for a device path the engineer never sees, and USB adapters trade their
// ttyUSB numbers when they are plugged in again.
#pragma once

#include <string>

#include "InstalledPorts.h"

struct PortDevice {
    std::string path;        // as the port map holds it: a device node or a link to one
    std::string node;        // where a link leads; empty when path is no link
    bool missing = false;    // nothing at path (an adapter unplugged, a sim that has ended)
    std::string usbProduct;  // USB adapters only, as the adapter names itself; may be empty
    std::string usbSerial;
    std::string byIdLink;  // the link of <dev>/serial/by-id that leads to the same device
};

// Linux reads sysfs and the by-id folder under the roots of the sources. On Windows a COM
// name is its own device, and there is nothing more to tell: the result is empty.
PortDevice DescribePortDevice(const std::string& devicePath, const PortListSources& sources);

// One line per known fact, for the port list's tooltips and screen readers; empty when
// nothing is known.
std::string PortDeviceText(const PortDevice& device);
