// A device registered in the device tree the way Windows registers it: a key under
// HKLM\System\CurrentControlSet\Enum per device instance, with its setup class, names and ids,
// and the port's name in its "Device Parameters". Wine's SetupAPI enumerates that tree as it
// stands (it reports every registered device as present), so under Wine such a device is the
// system's own; on Windows the tree belongs to the plug-and-play manager, and the tests that
// register devices run under Wine only.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

inline constexpr char kEnum[] = "System\\CurrentControlSet\\Enum";
inline constexpr char kPortsClass[] = "{4d36e978-e325-11ce-bfc1-08002be10318}";

inline void SetRegistryText(HKEY key, const char* name, const std::string& text,
                            DWORD type = REG_SZ) {
    // A multi-string of one string ends with a second terminator.
    const std::string stored = text + (type == REG_MULTI_SZ ? std::string(1, '\0') : "");
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(stored.c_str()),
                             static_cast<DWORD>(stored.size() + 1)),
              ERROR_SUCCESS);
}

struct Registration {
    std::string instanceId;
    std::string classGuid;
    std::string friendlyName;
    std::string deviceDesc;
    std::string mfg;
    std::string hardwareId;
    std::string portName;  // none when empty: a driver that has not named its port
};

// One device instance in the device tree, removed again with the keys it made.
class RegisteredDevice {
public:
    explicit RegisteredDevice(const Registration& device) : instanceId_(device.instanceId) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, Path().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        SetRegistryText(key, "ClassGUID", device.classGuid);
        SetRegistryText(key, "FriendlyName", device.friendlyName);
        SetRegistryText(key, "DeviceDesc", device.deviceDesc);
        SetRegistryText(key, "Mfg", device.mfg);
        SetRegistryText(key, "HardwareID", device.hardwareId, REG_MULTI_SZ);
        HKEY parameters = nullptr;
        EXPECT_EQ(RegCreateKeyExA(key, "Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &parameters, nullptr),
                  ERROR_SUCCESS);
        if (!device.portName.empty())
            SetRegistryText(parameters, "PortName", device.portName);
        RegCloseKey(parameters);
        RegCloseKey(key);
    }
    ~RegisteredDevice() {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, Path().c_str());
        // The device's and the bus's keys go too when nothing else of the system's is in them.
        for (std::string path = Path();;) {
            path.resize(path.rfind('\\'));
            if (path == kEnum || RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str()) != ERROR_SUCCESS)
                break;
        }
    }
    RegisteredDevice(const RegisteredDevice&) = delete;
    RegisteredDevice& operator=(const RegisteredDevice&) = delete;

private:
    std::string Path() const { return std::string(kEnum) + "\\" + instanceId_; }

    std::string instanceId_;
};
