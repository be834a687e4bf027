/*
 * Checks how a list of COM port names is built from two inputs: ports named in a settings section
 * and serial ttys found in a sysfs tree. Each fixture test gets a fake tree in a temp folder and
 * adds ttys or explicit ports before a fill. A fill returns the names in list order and rewrites
 * the port map, through which the tests check which device each name leads to. Parsing of the
 * section is also tested alone, without folders.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "InstalledPorts.h"

namespace {

namespace fs = std::filesystem;

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// A sysfs tree in a temp folder, shaped like the kernel's: /sys/class/tty/<name> per tty,
// a "device" link for those with hardware behind them, "type" for 8250 slots, and the
// console's "active" list. Device nodes are plain files under dev/.
class InstalledPortsTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "ports-XXXXXX";
        // mkdtemp writes the unique suffix over the XXXXXX in place, so root_ can be set only
        // after it. A failure here ends SetUp, and the test body is not run.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(TtyClass());
        fs::create_directories(root_ / "dev");
        sources_.sysfsRoot = (root_ / "sys").string();
        sources_.devRoot = (root_ / "dev").string();
    }

    void TearDown() override { fs::remove_all(root_); }

    fs::path TtyClass() const { return root_ / "sys" / "class" / "tty"; }

    std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

    // Without uartType no "type" file is written, as for the USB adapters here; a ttyS slot gets
    // one, where 0 means no UART.
    void AddSerialTty(const std::string& name, std::optional<int> uartType = std::nullopt) {
        const auto device = root_ / "sys" / "devices" / name;
        fs::create_directories(device);
        fs::create_directories(TtyClass() / name);
        fs::create_directory_symlink(device, TtyClass() / name / "device");
        if (uartType)
            WriteFile(TtyClass() / name / "type", std::to_string(*uartType) + "\n");
        WriteFile(Dev(name), "");
    }

    // Virtual terminals, ptmx and the console entry itself have no device link.
    void AddVirtualTty(const std::string& name) { fs::create_directories(TtyClass() / name); }

    void SetConsoles(const std::string& active) {
        AddVirtualTty("console");
        WriteFile(TtyClass() / "console" / "active", active + "\n");
    }

    static void WriteFile(const fs::path& file, const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement, so a later fill
        // reads the whole text.
        std::ofstream(file) << text;
    }

    std::vector<std::string> Fill() {
        const InstalledPortList ports = FillInstalledPorts(sources_, map_);
        EXPECT_EQ(ports.error, std::nullopt);
        return ports.names;
    }

    fs::path root_;
    PortListSources sources_;
    PortMap map_;
};

// ttyS0 is dropped as an active console, ttyS2 for its type 0, ttyAMA0 for its kind, tty0 and ptmx
// for having no device link. The rest are ordered ttyS, ttyUSB, ttyACM, whatever the order of
// creation, and numbered from COM1.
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
    // Only explicitPorts is taken from the parsed section, so the temp roots in sources_ stay in
    // place. Names are upper-cased: com3 becomes COM3.
    sources_.explicitPorts = PortListSources::FromPortsSection(
                                 {{"com3", "/tmp/sim-link"}, {"COM1", "/dev/serial/by-id/x"}})
                                 .explicitPorts;

    // Explicit ports keep the section's order, 3 before 1. Detected ones take the lowest numbers
    // left: 2, then 4 and 5.
    EXPECT_EQ(Fill(), (std::vector<std::string>{"COM3", "COM1", "COM2", "COM4", "COM5"}));
    EXPECT_EQ(map_.DevicePath("COM3"), "/tmp/sim-link");
    EXPECT_EQ(map_.DevicePath("COM1"), "/dev/serial/by-id/x");
    EXPECT_EQ(map_.DevicePath("COM2"), Dev("ttyS1"));
    EXPECT_EQ(map_.DevicePath("COM4"), Dev("ttyUSB0"));
    EXPECT_EQ(map_.DevicePath("COM5"), Dev("ttyACM0"));
}

TEST_F(InstalledPortsTest, DetectKeySwitchesDetectionOff) {
    AddSerialTty("ttyUSB0");
    struct Row {
        KeyValues section;
        bool detect;
    };
    // The key matches in any letter case, and only a value that reads as integer zero switches
    // detection off; $0 reads as zero too.
    const Row rows[] = {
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
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.section));
        auto sources = PortListSources::FromPortsSection(row.section);
        EXPECT_EQ(sources.detect, row.detect);
        sources.sysfsRoot = sources_.sysfsRoot;
        sources.devRoot = sources_.devRoot;
        // COM7 leaves 1 free, so COM1 after it in the list shows that detection ran.
        sources.explicitPorts = {{"COM7", "/tmp/link"}};
        const std::vector<std::string> expected = row.detect
                                                      ? std::vector<std::string>{"COM7", "COM1"}
                                                      : std::vector<std::string>{"COM7"};
        EXPECT_EQ(FillInstalledPorts(sources, map_).names, expected);
    }
}

// A number must be 1 to 99 without a leading zero, so COM0, COM100 and COM05 are dropped. Accepted
// names are upper-cased, which makes com2 and COM2 the same name.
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

TEST_F(InstalledPortsTest, ADeviceTheSettingsFileMapsIsNotListedTwice) {
    AddSerialTty("ttyUSB0");
    AddSerialTty("ttyUSB1");
    // A second path to the same node. The texts of the two paths differ, so the duplicate is found
    // only if the link is resolved.
    fs::create_symlink(Dev("ttyUSB0"), Dev("adapter"));
    for (const auto& path : {Dev("ttyUSB0"), Dev("adapter")}) {
        SCOPED_TRACE(path);
        sources_.explicitPorts = {{"COM5", path}};
        EXPECT_EQ(Fill(), (std::vector<std::string>{"COM5", "COM1"}));
        EXPECT_EQ(map_.DevicePath("COM1"), Dev("ttyUSB1"));
    }
}

TEST_F(InstalledPortsTest, ComNumbersRunOutAtNinetyNine) {
    AddSerialTty("ttyUSB0");
    AddSerialTty("ttyUSB1");
    // COM1 to COM98 are taken, which leaves one number for two adapters: ttyUSB0 gets COM99, and
    // ttyUSB1 is left out without an error.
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

    // Only the class entry goes; the node in dev/ stays, and must not count as a port by itself.
    fs::remove_all(TtyClass() / "ttyUSB0");  // the adapter is unplugged
    EXPECT_EQ(Fill(), (std::vector<std::string>{"COM3"}));
    EXPECT_EQ(map_.Entries(), (std::vector<PortMap::Entry>{{"COM3", "/tmp/link"}}));
    EXPECT_FALSE(map_.DevicePath("COM1"));
}

TEST_F(InstalledPortsTest, WithoutSysfsOnlyTheExplicitPortsAreListed) {
    // A missing sysfs folder means nothing detected, not a failure: Fill still expects no error.
    sources_.sysfsRoot = (root_ / "missing").string();
    sources_.explicitPorts = {{"COM2", "/tmp/link"}};
    EXPECT_EQ(Fill(), (std::vector<std::string>{"COM2"}));
}

}  // namespace
