// The device behind a COM name, read through the real SetupAPI from devices registered in the
// device tree the way Windows registers them (RegisteredDevice.h).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CaseName.h"
#include "InstalledPorts.h"
#include "PortDevice.h"
#include "RegisteredDevice.h"

namespace {

constexpr char kModemClass[] = "{4d36e96d-e325-11ce-bfc1-08002be10318}";

const Registration kDevices[] = {
    // FTDI's own driver: a port of its bus driver, texts as indirect strings of its .inf file.
    {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", kPortsClass, "USB Serial Port (COM7)",
     "@oem38.inf,%vcp.devicedesc%;USB Serial Port", "@oem38.inf,%ftdi%;FTDI",
     "FTDIBUS\\COMPORT&VID_0403&PID_6001", "COM7"},
    // Windows' own driver of USB modems, for a device with a serial number.
    {"USB\\VID_2341&PID_0043\\75735323830351F0C0A1", kPortsClass, "Arduino Uno (COM8)",
     "Arduino Uno", "Arduino LLC (www.arduino.cc)", "USB\\VID_2341&PID_0043&REV_0001", "COM8"},
    // An adapter that reports no serial number.
    {"USB\\VID_1A86&PID_7523\\5&2B1B0F0E&0&2", kPortsClass, "USB-SERIAL CH340 (COM9)",
     "USB-SERIAL CH340", "wch.cn", "USB\\VID_1A86&PID_7523&REV_0264", "COM9"},
    // A port of the machine.
    {"ACPI\\PNP0501\\1", kPortsClass, "Communications Port (COM12)",
     "@msports.inf,%comport.devicedesc%;Communications Port",
     "@msports.inf,%std_mfg%;(Standard port types)", "ACPI\\PNP0501", "COM12"},
    // A port whose driver has not named it.
    {"USB\\VID_067B&PID_2303\\5&1D3F6A2C&0&1", kPortsClass, "Prolific USB-to-Serial Comm Port",
     "Prolific USB-to-Serial Comm Port", "Prolific", "USB\\VID_067B&PID_2303&REV_0300", ""},
    // A modem names its port too, but is no port.
    {"USB\\VID_0572&PID_1329\\24680246", kModemClass, "USB Modem", "USB Modem", "Conexant",
     "USB\\VID_0572&PID_1329&REV_0100", "COM13"},
};

struct DescribedRow {
    const char* name;
    const char* devicePath;
    std::string text;
};

void PrintTo(const DescribedRow& row, std::ostream* out) {
    *out << row.name;
}

const DescribedRow kDescribed[] = {
    {"FTDI adapter", "\\\\.\\COM7",
     "Устройство: USB Serial Port (COM7)\nИзготовитель: FTDI\nАдаптер USB: VID 0403, PID 6001\n"
     "Серийный номер: A50285BI"},
    {"USB modem device", "\\\\.\\COM8",
     "Устройство: Arduino Uno (COM8)\nИзготовитель: Arduino LLC (www.arduino.cc)\n"
     "Адаптер USB: VID 2341, PID 0043\nСерийный номер: 75735323830351F0C0A1"},
    {"adapter without a serial number", "\\\\.\\COM9",
     "Устройство: USB-SERIAL CH340 (COM9)\nИзготовитель: wch.cn\n"
     "Адаптер USB: VID 1A86, PID 7523"},
    {"port of the machine", "\\\\.\\COM12",
     "Устройство: Communications Port (COM12)\nИзготовитель: (Standard port types)"},
    // Windows compares port names without regard to case.
    {"name in small letters", "\\\\.\\com9",
     "Устройство: USB-SERIAL CH340 (COM9)\nИзготовитель: wch.cn\n"
     "Адаптер USB: VID 1A86, PID 7523"},
    {"port of a modem", "\\\\.\\COM13", ""},
    {"port no device names", "\\\\.\\COM14", ""},
    // A serial device map value without data.
    {"empty name", "\\\\.\\", ""},
};

class PortDeviceWin32Test : public testing::TestWithParam<DescribedRow> {
protected:
    void SetUp() override {
        for (const Registration& device : kDevices)
            devices_.push_back(std::make_unique<RegisteredDevice>(device));
    }

    std::vector<std::unique_ptr<RegisteredDevice>> devices_;
};

TEST_P(PortDeviceWin32Test, DescribesTheDeviceThatNamesThePort) {
    EXPECT_EQ(PortDeviceText(DescribePortDevice(GetParam().devicePath, PortListSources{})),
              GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Ports, PortDeviceWin32Test, testing::ValuesIn(kDescribed), RowName());

}  // namespace
