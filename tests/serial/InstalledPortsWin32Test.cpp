#include <windows.h>

#include <gtest/gtest.h>

#include "InstalledPorts.h"

namespace {

constexpr char kTestRoot[] = "Software\\VarloConsoleTests\\Machine";

// HKEY_LOCAL_MACHINE seen through a key of the user's that the test owns, so the machine's own
// serial device map is neither needed nor touched.
class InstalledPortsWin32Test : public testing::Test {
protected:
    void SetUp() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestRoot);
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestRoot, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &machine_, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_), ERROR_SUCCESS);
    }

    void TearDown() override {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(machine_);
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestRoot);
    }

    HKEY SerialDeviceMap() {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(machine_, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }

    // Value names in alphabetical order, which is also the order of creation, so either way
    // the registry enumerates them in the order given.
    void AddPorts(const std::vector<std::pair<std::string, std::string>>& values) {
        const HKEY key = SerialDeviceMap();
        for (const auto& [name, data] : values) {
            RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>(data.size() + 1));
        }
        RegCloseKey(key);
    }

    std::vector<std::string> Fill() {
        const InstalledPortList ports = FillInstalledPorts(PortListSources{}, map_);
        EXPECT_EQ(ports.error, std::nullopt);
        return ports.names;
    }

    HKEY machine_ = nullptr;
    PortMap map_;
};

TEST_F(InstalledPortsWin32Test, DataOfTheValuesInEnumerationOrder) {
    AddPorts({{"\\Device\\Serial0", "COM2"},
              {"\\Device\\Serial1", "COM10"},
              {"\\Device\\Serial2", "COM1"},
              {"\\Device\\Serial3", "COM1"},
              {"\\Device\\Serial4", ""}});
    EXPECT_EQ(Fill(), (std::vector<std::string>{"COM2", "COM10", "COM1", "COM1", ""}));
    EXPECT_EQ(map_.DevicePath("COM10"), "\\\\.\\COM10");
}

TEST_F(InstalledPortsWin32Test, MissingKeyGivesAnEmptyList) {
    map_.Replace({{"COM3", "\\\\.\\COM3"}});
    EXPECT_EQ(Fill(), std::vector<std::string>{});
    EXPECT_EQ(map_.DevicePath("COM3"), std::nullopt);
}

// The ports read before the value stay, for the dialog to go on with.
TEST_F(InstalledPortsWin32Test, ValueThatIsNotTextEndsTheFillKeepingThePortsBeforeIt) {
    AddPorts({{"A", "COM1"}});
    const HKEY key = SerialDeviceMap();
    const DWORD number = 5;
    RegSetValueExA(key, "B", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(key);
    AddPorts({{"C", "COM3"}});
    const InstalledPortList ports = FillInstalledPorts(PortListSources{}, map_);
    EXPECT_EQ(ports.names, std::vector<std::string>{"COM1"});
    EXPECT_EQ(ports.error, "Invalid data type for 'B'");
    EXPECT_EQ(map_.DevicePath("COM1"), "\\\\.\\COM1");
    EXPECT_EQ(map_.DevicePath("COM3"), std::nullopt);
}

}  // namespace
