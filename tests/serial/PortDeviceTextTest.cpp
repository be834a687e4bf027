// How the port list describes the device behind a COM name, and how Windows' device records are
// read into that description. None of it needs a system, so these tables run on every system.
#include <gtest/gtest.h>

#include <string>

#include "CaseName.h"
#include "DeviceRecord.h"
#include "PortDevice.h"

namespace {

// Stands before kDeviceTexts on purpose: globals of one source file are initialised in the order
// they are defined, and the table copies this string while it is built.
const std::string kById = "/dev/serial/by-id/usb-FTDI-port0";

struct DeviceTextRow {
    const char* name;
    PortDevice device;
    std::string text;
};

// GoogleTest finds this overload by the row's type and prints the row's name in a failure message,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const DeviceTextRow& row, std::ostream* out) {
    *out << row.name;
}

// The lines keep a fixed order: device, maker, adapter, serial number, lasting name, with a line
// end between them and none after the last. The adapter line takes what is known: the product
// alone, the ids alone, or the product with the ids in brackets. An arrow shows the node a path
// leads to.
const DeviceTextRow kDeviceTexts[] = {
    {"nothing known", PortDevice{}, ""},
    {"a plain device", PortDevice{.path = "/dev/ttyS1"}, "Устройство: /dev/ttyS1"},
    {"a USB adapter",
     PortDevice{.path = "/dev/ttyUSB0",
                .usbProduct = "FT232R USB UART",
                .usbSerial = "A10K1234",
                .byIdLink = kById},
     "Устройство: /dev/ttyUSB0\nАдаптер USB: FT232R USB UART\nСерийный номер: A10K1234\n"
     "Постоянное имя: " +
         kById},
    // The lasting name is not repeated when the port is mapped to it.
    {"mapped to its lasting name",
     PortDevice{
         .path = kById, .node = "/dev/ttyUSB0", .usbProduct = "FT232R USB UART", .byIdLink = kById},
     "Устройство: " + kById + " → /dev/ttyUSB0\nАдаптер USB: FT232R USB UART"},
    {"a missing device", PortDevice{.path = "/tmp/line", .node = "/dev/pts/9", .missing = true},
     "Устройство: /tmp/line → /dev/pts/9 (не найдено)"},
    // Windows names the device and its maker; a USB adapter is known by its ids.
    {"a port of the machine",
     PortDevice{.name = "Communications Port (COM1)", .manufacturer = "(Standard port types)"},
     "Устройство: Communications Port (COM1)\nИзготовитель: (Standard port types)"},
    {"a USB adapter on Windows",
     PortDevice{.name = "USB Serial Port (COM7)",
                .manufacturer = "FTDI",
                .usbVendorId = "0403",
                .usbProductId = "6001",
                .usbSerial = "A50285BI"},
     "Устройство: USB Serial Port (COM7)\nИзготовитель: FTDI\nАдаптер USB: VID 0403, PID 6001\n"
     "Серийный номер: A50285BI"},
    {"an adapter's name and ids",
     PortDevice{.usbProduct = "FT232R USB UART", .usbVendorId = "0403", .usbProductId = "6001"},
     "Адаптер USB: FT232R USB UART (VID 0403, PID 6001)"},
};

class DeviceText : public testing::TestWithParam<DeviceTextRow> {};

// A fact left empty gives no line at all, so a PortDevice with nothing set must give an empty text
// and not a row of bare labels.
TEST_P(DeviceText, OneLinePerKnownFact) {
    EXPECT_EQ(PortDeviceText(GetParam().device), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceText, testing::ValuesIn(kDeviceTexts), RowName());

struct UsbIdsRow {
    const char* name;
    const char* instanceId;
    const char* hardwareId;
    UsbIds ids;
};

void PrintTo(const UsbIdsRow& row, std::ostream* out) {
    *out << row.name;
}

// The serial number is the last part of a USB instance id, unless that part holds an '&', as in
// 5&2B1B0F0E&0&2. The ids come out in capitals, so vid_10c4 gives 10C4. They count only as a
// complete pair: with VID_403, one digit short, even the good product id and the serial number are
// dropped. The hardware id can supply the pair when the instance id has none, but no serial
// number.
const UsbIdsRow kUsbIds[] = {
    {"USB device with a serial number",
     "USB\\VID_0403&PID_6001\\A50285BI",
     "USB\\VID_0403&PID_6001&REV_0600",
     {"0403", "6001", "A50285BI"}},
    // Windows makes up the instance of a device that reports no serial number.
    {"USB device without a serial number",
     "USB\\VID_1A86&PID_7523\\5&2B1B0F0E&0&2",
     "USB\\VID_1A86&PID_7523&REV_0264",
     {"1A86", "7523", ""}},
    {"interface of a composite device",
     "USB\\VID_2341&PID_0043&MI_00\\6&1A2B3C4D&0&0000",
     "USB\\VID_2341&PID_0043&REV_0001&MI_00",
     {"2341", "0043", ""}},
    {"lower-case hex digits", "usb\\vid_10c4&pid_ea60\\0001", "", {"10C4", "EA60", "0001"}},
    // FTDI's bus driver: the serial number followed by the channel letter.
    {"FTDI bus driver",
     "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
     "FTDIBUS\\COMPORT&VID_0403&PID_6001",
     {"0403", "6001", "A50285BI"}},
    {"ids in the hardware id only",
     "VENDORBUS\\PORT\\0000",
     "VENDORBUS\\COMPORT&VID_067B&PID_2303",
     {"067B", "2303", ""}},
    // Not USB: an instance number is no serial number.
    {"port of the machine", "ACPI\\PNP0501\\1", "ACPI\\PNP0501", {}},
    {"no ids", "", "", {}},
    {"vendor id of three digits", "USB\\VID_403&PID_6001\\A50285BI", "", {}},
    {"vendor id without a product id", "USB\\VID_0403\\A50285BI", "", {}},
};

class UsbIdsOfDevice : public testing::TestWithParam<UsbIdsRow> {};

TEST_P(UsbIdsOfDevice, ReadsVendorProductAndSerial) {
    EXPECT_EQ(UsbIdsOf(GetParam().instanceId, GetParam().hardwareId), GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(Ids, UsbIdsOfDevice, testing::ValuesIn(kUsbIds), RowName());

// The stored text may be an indirect string: '@', a file and a resource name, then perhaps ';' and
// the text to show.
struct ShownTextRow {
    const char* name;
    const char* stored;
    const char* shown;
};

void PrintTo(const ShownTextRow& row, std::ostream* out) {
    *out << row.name;
}

// The cut is made at the first ';'. "@oem9.inf,%mfg%;Acme; Site" must give "Acme; Site", where a
// cut at the last one would leave " Site". Without a ';' an indirect string has nothing to show
// and gives an empty text, never its raw file reference.
const ShownTextRow kShownTexts[] = {
    {"plain text", "FTDI", "FTDI"},
    {"indirect string", "@oem38.inf,%ftdi%;FTDI", "FTDI"},
    {"indirect string of the system", "@msports.inf,%std_mfg%;(Standard port types)",
     "(Standard port types)"},
    {"a ';' in the text shown", "@oem9.inf,%mfg%;Acme; Site", "Acme; Site"},
    {"resource without a text", "@%SystemRoot%\\system32\\drivers\\serial.sys,-100", ""},
    {"empty", "", ""},
};

class ShownTextOf : public testing::TestWithParam<ShownTextRow> {};

TEST_P(ShownTextOf, IsTheTextWindowsShows) {
    EXPECT_EQ(ShownText(GetParam().stored), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, ShownTextOf, testing::ValuesIn(kShownTexts), RowName());

// Joins the pieces tested above: the record's ids go the way of UsbIdsOf, its texts that of
// ShownText, and the outcome is checked through PortDeviceText.
TEST(PortDeviceOf, DescribesTheDeviceARecordHolds) {
    const PortDevice adapter =
        PortDeviceOf({.instanceId = "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
                      .hardwareId = "FTDIBUS\\COMPORT&VID_0403&PID_6001",
                      .friendlyName = "USB Serial Port (COM7)",
                      .description = "USB Serial Port",
                      .manufacturer = "@oem38.inf,%ftdi%;FTDI"});
    // The friendly name wins over the description, which does not appear. The maker is shown
    // without its "@oem38.inf,%ftdi%;" part, and A50285BIA has lost its final channel letter.
    EXPECT_EQ(PortDeviceText(adapter),
              "Устройство: USB Serial Port (COM7)\nИзготовитель: FTDI\n"
              "Адаптер USB: VID 0403, PID 6001\nСерийный номер: A50285BI");
    // Without a friendly name the device description names it.
    const PortDevice port =
        PortDeviceOf({.instanceId = "ACPI\\PNP0501\\1",
                      .description = "@msports.inf,%comport%;Communications Port",
                      .manufacturer = "(Standard port types)"});
    // The description is stored as an indirect string, so it too must be cut to its shown text
    // before it serves as the name. The ACPI ids give no adapter line, and the trailing 1 is not
    // taken for a serial number.
    EXPECT_EQ(PortDeviceText(port),
              "Устройство: Communications Port\nИзготовитель: (Standard port types)");
}

}  // namespace
