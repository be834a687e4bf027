// What the program can tell about the device behind a COM name without opening it: on Linux
// a COM name stands for a device path the engineer never sees, and USB adapters trade their
// ttyUSB numbers when they are plugged in again; on Windows the COM numbers of adapters are
// handed out as they are first plugged in, and only the system's device tree says which is which.
#pragma once

#include <string>

#include "InstalledPorts.h"

// Every member has an initializer, so a designated initializer may name only the known facts.
struct PortDevice {
    // Linux: the device file.
    std::string path{};    // as the port map holds it: a device node or a link to one
    std::string node{};    // where a link leads; empty when path is no link
    bool missing = false;  // nothing at path (an adapter unplugged, a sim that has ended)
    // Windows: the device as the system names it, "USB Serial Port (COM7)", and its maker.
    std::string name{};
    std::string manufacturer{};
    // USB adapters only; any of them may be empty.
    std::string usbProduct{};    // as the adapter names itself (Linux)
    std::string usbVendorId{};   // four hex digits (Windows)
    std::string usbProductId{};  // four hex digits (Windows)
    std::string usbSerial{};
    std::string byIdLink{};  // the link of <dev>/serial/by-id that leads to the same device (Linux)
};

// Linux reads sysfs and the by-id folder under the roots of the sources. Windows reads the
// device of the Ports setup class whose parameters name the port of the path ("\\.\COM7");
// the result is empty when no device names it.
PortDevice DescribePortDevice(const std::string& devicePath, const PortListSources& sources);

// One line per known fact, for the port list's tooltips and screen readers; empty when
// nothing is known.
std::string PortDeviceText(const PortDevice& device);
