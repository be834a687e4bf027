// What Windows' device tree holds about a serial port, read into the port list's description.
// PortDeviceWin32.cpp reads the records through SetupAPI; turning a record into a description
// needs no system, so it is built and tested on every system.
#pragma once

#include <string>
#include <string_view>

#include "PortDevice.h"

// One device of the Ports setup class: its instance id and the registry properties that
// SetupAPI returns for it, as stored. Members that are not stored stay empty.
struct DeviceRecord {
    std::string instanceId{};    // "USB\VID_0403&PID_6001\A50285BI"
    std::string hardwareId{};    // the first of the hardware ids, "USB\VID_0403&PID_6001&REV_0600"
    std::string friendlyName{};  // "USB Serial Port (COM7)"
    std::string description{};   // the device description, "USB Serial Port"
    std::string manufacturer{};  // "FTDI", or an indirect string naming its driver's file
};

// What a USB device's ids tell: the vendor and product ids (four hex digits each, in capitals)
// and the serial number the device reports; all empty for a device that is no USB device.
struct UsbIds {
    std::string vendorId{};
    std::string productId{};
    std::string serial{};

    bool operator==(const UsbIds&) const = default;
};

// From the instance id, or the hardware id when the instance id names no vendor (a bus driver of
// the adapter's maker may leave them out). The serial number comes from the instance id: the
// last part of a USB device's ("USB\VID_0403&PID_6001\A50285BI"), or the third field of the
// FTDI bus driver's ("FTDIBUS\VID_0403+PID_6001+A50285BIA\0000", the channel letter A after it).
UsbIds UsbIdsOf(std::string_view instanceId, std::string_view hardwareId);

// A registry text as Windows shows it. Drivers may store an indirect string,
// "@oem38.inf,%ftdi%;FTDI": the text after the first ';' is the one shown; an indirect string
// without one names a resource that only the system can read, and is no text to show.
std::string ShownText(std::string_view stored);

PortDevice PortDeviceOf(const DeviceRecord& record);
