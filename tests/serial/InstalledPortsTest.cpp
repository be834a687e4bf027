#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "CaseName.h"
#include "InstalledPorts.h"
#include "PortDevice.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// A sysfs tree in a temp folder, shaped like the kernel's: /sys/class/tty/<name> per tty,
// a "device" link for those with hardware behind them, "type" for 8250 slots, and the
// console's "active" list. Device nodes are plain files under dev/.
class InstalledPortsTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(TtyClass());
        fs::create_directories(root_ / "dev");
        sources_.sysfsRoot = (root_ / "sys").string();
        sources_.devRoot = (root_ / "dev").string();
    }

    fs::path TtyClass() const { return root_ / "sys" / "class" / "tty"; }

    std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

    void AddSerialTty(const std::string& name, std::optional<int> uartType = std::nullopt) {
        const auto device = root_ / "sys" / "devices" / name;
        fs::create_directories(device);
        fs::create_directories(TtyClass() / name);
        fs::create_directory_symlink(device, TtyClass() / name / "device");
        if (uartType)
            WriteFile(TtyClass() / name / "type", std::to_string(*uartType) + "\n");
        WriteFile(Dev(name), "");
    }

    // A USB adapter as sysfs lays it out: the USB device, which alone has the vendor's id and
    // names the product, with its interface below it. A usb-serial driver (ttyUSB) adds a port
    // folder below the interface; the ACM driver hangs its tty on the interface itself.
    void AddUsbTty(const std::string& name, const std::string& usbDevice,
                   const std::string& product, const std::string& serial) {
        const auto usb = root_ / "sys/devices/pci0000:00/0000:00:14.0/usb1" / usbDevice;
        fs::create_directories(usb);
        WriteFile(usb / "idVendor", "0403\n");
        WriteFile(usb / "product", product + "\n");
        if (!serial.empty())
            WriteFile(usb / "serial", serial + "\n");
        auto device = usb / (usbDevice + ":1.0");
        if (name.starts_with("ttyUSB"))
            device /= name;
        fs::create_directories(device);
        fs::create_directories(TtyClass() / name);
        fs::create_directory_symlink(device, TtyClass() / name / "device");
        WriteFile(Dev(name), "");
    }

    // The lasting link udev makes for an adapter, relative as udev makes it.
    void AddByIdLink(const std::string& link, const std::string& name) {
        fs::create_directories(root_ / "dev/serial/by-id");
        fs::create_symlink("../../" + name, root_ / "dev/serial/by-id" / link);
    }

    // Virtual terminals, ptmx and the console entry itself have no device link.
    void AddVirtualTty(const std::string& name) { fs::create_directories(TtyClass() / name); }

    void SetConsoles(const std::string& active) {
        AddVirtualTty("console");
        WriteFile(TtyClass() / "console" / "active", active + "\n");
    }

    static void WriteFile(const fs::path& file, const std::string& text) {
        std::ofstream(file) << text;
    }

    std::vector<std::string> Fill() {
        const InstalledPortList ports = FillInstalledPorts(sources_, map_);
        EXPECT_EQ(ports.error, std::nullopt);
        return ports.names;
    }

    TempFolder scratch_;
    const fs::path root_ = scratch_.path();
    PortListSources sources_;
    PortMap map_;
};

TEST_F(InstalledPortsTest, DetectsSerialDevicesByKindThenNumber) {
    SetConsoles("tty0 ttyS0");
    AddSerialTty("ttyS0", 4);  // the kernel's console
    AddSerialTty("ttyS1", 4);
    AddSerialTty("ttyS2", 0);   // a slot without a UART
    AddSerialTty("ttyS10", 4);  // after ttyS2 in number, though before it as text
    AddSerialTty("ttyACM0");
    AddSerialTty("ttyUSB1");
    AddSerialTty("ttyUSB0");
    AddSerialTty("ttyAMA0");  // a serial device of a kind the list does not take
    AddVirtualTty("tty0");
    AddVirtualTty("ptmx");

    EXPECT_EQ(Fill(), (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5"}));
    EXPECT_EQ(map_.Entries(), (std::vector<PortMap::Entry>{{"COM1", Dev("ttyS1")},
                                                           {"COM2", Dev("ttyS10")},
                                                           {"COM3", Dev("ttyUSB0")},
                                                           {"COM4", Dev("ttyUSB1")},
                                                           {"COM5", Dev("ttyACM0")}}));
}

TEST_F(InstalledPortsTest, ExplicitPortsComeFirstAndDetectedOnesFillTheFreeNumbers) {
    AddSerialTty("ttyS1", 4);
    AddSerialTty("ttyUSB0");
    AddSerialTty("ttyACM0");
    sources_.explicitPorts = PortListSources::FromPortsSection(
                                 {{"com3", "/tmp/sim-link"}, {"COM1", "/dev/serial/by-id/x"}})
                                 .explicitPorts;

    EXPECT_EQ(Fill(), (std::vector<std::string>{"COM3", "COM1", "COM2", "COM4", "COM5"}));
    EXPECT_EQ(map_.DevicePath("COM3"), "/tmp/sim-link");
    EXPECT_EQ(map_.DevicePath("COM1"), "/dev/serial/by-id/x");
    EXPECT_EQ(map_.DevicePath("COM2"), Dev("ttyS1"));
    EXPECT_EQ(map_.DevicePath("COM4"), Dev("ttyUSB0"));
    EXPECT_EQ(map_.DevicePath("COM5"), Dev("ttyACM0"));
}

struct DetectRow {
    KeyValues section;
    bool detect;
};
const DetectRow kDetectRows[] = {
    {{{"Detect", "0"}}, false},
    {{{"DETECT", "0"}}, false},
    {{{"detect", "$0"}}, false},
    {{{"Detect", "1"}}, true},
    {{{"Detect", "-1"}}, true},
    {{{"Detect", "no"}}, true},  // not an integer: the default
    {{{"Detect", ""}}, true},
    {{{"Detect", "1"}, {"Detect", "0"}}, true},  // of repeated keys the first counts
    {{}, true},
};

void PrintTo(const DetectRow& row, std::ostream* out) {
    *out << testing::PrintToString(row.section);
}

class DetectKey : public InstalledPortsTest, public testing::WithParamInterface<DetectRow> {};

TEST_P(DetectKey, SwitchesDetectionOff) {
    const DetectRow& row = GetParam();
    AddSerialTty("ttyUSB0");
    auto sources = PortListSources::FromPortsSection(row.section);
    EXPECT_EQ(sources.detect, row.detect);
    sources.sysfsRoot = sources_.sysfsRoot;
    sources.devRoot = sources_.devRoot;
    sources.explicitPorts = {{"COM7", "/tmp/link"}};
    const std::vector<std::string> expected =
        row.detect ? std::vector<std::string>{"COM7", "COM1"} : std::vector<std::string>{"COM7"};
    EXPECT_EQ(FillInstalledPorts(sources, map_).names, expected);
}

// "2_detect___0": the row's place and its Ports section.
INSTANTIATE_TEST_SUITE_P(Sections, DetectKey, testing::ValuesIn(kDetectRows),
                         [](const testing::TestParamInfo<DetectRow>& info) {
                             std::string text;
                             for (const auto& [key, value] : info.param.section)
                                 text += key + "=" + value + ";";
                             return CaseName(info.index, text);
                         });

TEST(PortListSources, OnlyComKeysWithAPathAreExplicitPorts) {
    const auto sources = PortListSources::FromPortsSection({
        {"COM0", "/a"},
        {"COM100", "/a"},
        {"COM05", "/a"},
        {"COMx", "/a"},
        {"COM", "/a"},
        {"COM-1", "/a"},
        {"Port1", "/a"},
        {"com2", "/dev/ttyUSB3"},
        {"COM2", "/b"},  // the first of repeated names counts
        {"COM7", ""},    // no device: no port, and a later COM7 does not count either
        {"COM7", "/c"},
        {"cOm99", "/tmp/link"},
        {"Detect", "0"},
    });
    EXPECT_EQ(sources.explicitPorts, (KeyValues{{"COM2", "/dev/ttyUSB3"}, {"COM99", "/tmp/link"}}));
    EXPECT_FALSE(sources.detect);
}

// Whether the device node is a character device, and whether the settings file maps the port to
// a link to it rather than to the node itself.
class MappedDevice : public InstalledPortsTest,
                     public testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(MappedDevice, ADeviceTheSettingsFileMapsIsNotListedTwice) {
    const auto [characterDevice, throughLink] = GetParam();
    AddSerialTty("ttyUSB0");
    AddSerialTty("ttyUSB1");
    fs::create_symlink(Dev("ttyUSB0"), Dev("adapter"));
    // Device nodes are plain files in the fake tree; a real one is a character device.
    if (characterDevice) {
        fs::remove(Dev("ttyUSB0"));
        fs::create_symlink("/dev/null", Dev("ttyUSB0"));
    }
    sources_.explicitPorts = {{"COM5", Dev(throughLink ? "adapter" : "ttyUSB0")}};
    EXPECT_EQ(Fill(), (std::vector<std::string>{"COM5", "COM1"}));
    EXPECT_EQ(map_.DevicePath("COM1"), Dev("ttyUSB1"));
}

std::string MappedDeviceName(const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
    const auto [characterDevice, throughLink] = info.param;
    return std::string(characterDevice ? "CharacterDevice" : "PlainFile") +
           (throughLink ? "_ThroughALink" : "_ItsNode");
}

INSTANTIATE_TEST_SUITE_P(Nodes, MappedDevice, testing::Combine(testing::Bool(), testing::Bool()),
                         MappedDeviceName);

TEST_F(InstalledPortsTest, ComNumbersRunOutAtNinetyNine) {
    AddSerialTty("ttyUSB0");
    AddSerialTty("ttyUSB1");
    for (int n = 1; n <= 98; ++n) {
        sources_.explicitPorts.emplace_back("COM" + std::to_string(n),
                                            "/tmp/p" + std::to_string(n));
    }
    const auto names = Fill();
    ASSERT_EQ(names.size(), 99u);
    EXPECT_EQ(names.back(), "COM99");
    EXPECT_EQ(map_.DevicePath("COM99"), Dev("ttyUSB0"));
}

TEST_F(InstalledPortsTest, EachFillRebuildsTheMap) {
    AddSerialTty("ttyUSB0");
    sources_.explicitPorts = {{"COM3", "/tmp/link"}};
    EXPECT_EQ(Fill(), (std::vector<std::string>{"COM3", "COM1"}));

    fs::remove_all(TtyClass() / "ttyUSB0");  // the adapter is unplugged
    EXPECT_EQ(Fill(), (std::vector<std::string>{"COM3"}));
    EXPECT_EQ(map_.Entries(), (std::vector<PortMap::Entry>{{"COM3", "/tmp/link"}}));
    EXPECT_FALSE(map_.DevicePath("COM1"));
}

// All of a description, in the order of its fields.
PortDevice Described(std::string path, std::string node, bool missing, std::string product,
                     std::string serial, std::string byIdLink) {
    PortDevice device;
    device.path = std::move(path);
    device.node = std::move(node);
    device.missing = missing;
    device.usbProduct = std::move(product);
    device.usbSerial = std::move(serial);
    device.byIdLink = std::move(byIdLink);
    return device;
}

const char kFtdiLink[] = "serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
const char kAcmLink[] = "serial/by-id/usb-Acme_Site_Controller_0042-if00";

// A path and the description of the device behind it; the paths of the tree are given under its
// dev folder, and an empty one is none.
struct DescribedRow {
    const char* name;
    PortDevice device;
};

void PrintTo(const DescribedRow& row, std::ostream* out) {
    *out << row.name;
}

const DescribedRow kDescribed[] = {
    {"serial port", Described("ttyS1", "", false, "", "", "")},
    {"USB adapter", Described("ttyUSB0", "", false, "FT232R USB UART", "A10K1234", kFtdiLink)},
    {"USB adapter without a serial",
     Described("ttyUSB1", "", false, "USB-Serial Controller", "", "")},
    {"ACM device", Described("ttyACM0", "", false, "Site Controller", "0042", kAcmLink)},
    // A COM name mapped to the lasting link itself, or to a link of one's own.
    {"lasting link",
     Described(kFtdiLink, "ttyUSB0", false, "FT232R USB UART", "A10K1234", kFtdiLink)},
    {"own link", Described("own-link", "ttyUSB1", false, "USB-Serial Controller", "", "")},
    // The adapter has gone, or the node was never there.
    {"dangling link", Described("dangling", "ttyUSB9", true, "", "", "")},
    {"missing node", Described("ttyUSB7", "", true, "", "", "")},
};

class DescribedDevice : public InstalledPortsTest,
                        public testing::WithParamInterface<DescribedRow> {
protected:
    void SetUp() override {
        InstalledPortsTest::SetUp();
        AddSerialTty("ttyS1", 4);
        AddUsbTty("ttyUSB0", "1-2", "FT232R USB UART", "A10K1234");
        AddUsbTty("ttyUSB1", "1-4", "USB-Serial Controller", "");  // an adapter without a serial
        AddUsbTty("ttyACM0", "1-3", "Site Controller", "0042");
        AddByIdLink(fs::path(kFtdiLink).filename(), "ttyUSB0");
        AddByIdLink(fs::path(kAcmLink).filename(), "ttyACM0");
        fs::create_symlink(Dev("ttyUSB1"), Dev("own-link"));
        fs::create_symlink(Dev("ttyUSB9"), Dev("dangling"));
    }

    // The path under the tree's dev folder, or none.
    std::string DevOrNone(const std::string& name) const { return name.empty() ? "" : Dev(name); }
};

TEST_P(DescribedDevice, DescribesTheDeviceBehindAPath) {
    const PortDevice& expected = GetParam().device;
    const PortDevice device = DescribePortDevice(Dev(expected.path), sources_);
    EXPECT_EQ(device.node, DevOrNone(expected.node));
    EXPECT_EQ(device.missing, expected.missing);
    EXPECT_EQ(device.usbProduct, expected.usbProduct);
    EXPECT_EQ(device.usbSerial, expected.usbSerial);
    EXPECT_EQ(device.byIdLink, DevOrNone(expected.byIdLink));
}

INSTANTIATE_TEST_SUITE_P(Paths, DescribedDevice, testing::ValuesIn(kDescribed), RowName());

TEST_F(InstalledPortsTest, WithoutSysfsOnlyTheExplicitPortsAreListed) {
    sources_.sysfsRoot = (root_ / "missing").string();
    sources_.explicitPorts = {{"COM2", "/tmp/link"}};
    EXPECT_EQ(Fill(), (std::vector<std::string>{"COM2"}));
}

}  // namespace
