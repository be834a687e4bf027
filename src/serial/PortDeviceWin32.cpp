// The device behind a COM name on Windows, from the system's device tree through SetupAPI: the
// present devices of the Ports setup class, each of which names its port in its hardware key's
// "Device Parameters" ("PortName"). Only the registry is read; no port is opened.

// First, for the device layer's names, which <windows.h> would turn into macros.
#include "Win32Line.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include <optional>
#include <string>
#include <string_view>

#include "ComNames.h"
#include "DeviceRecord.h"
#include "PortDevice.h"

namespace {

// The Ports setup class, {4d36e978-e325-11ce-bfc1-08002be10318}: serial and parallel ports.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

constexpr std::string_view kDevicePrefix = "\\\\.\\";

// The text of a string or multi-string as the system stored it, up to its first terminator: the
// first string of a multi-string.
std::string TextUpToTerminator(const std::wstring& stored) {
    return WideToUtf8(std::wstring_view(stored.c_str()));
}

// Present devices only: an adapter that was unplugged keeps its record, and the COM number it
// had may since have gone to another device.
class PortsClassDevices {
public:
    PortsClassDevices()
        : set_(SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT)) {}
    ~PortsClassDevices() {
        if (set_ != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(set_);
    }
    PortsClassDevices(const PortsClassDevices&) = delete;
    PortsClassDevices& operator=(const PortsClassDevices&) = delete;

    // The first device whose parameters name the port (in any letter case, as Windows compares
    // port names). An empty name, from a map value without data, is no device's: a device whose
    // driver has not named its port must not be taken for it.
    std::optional<DeviceRecord> FindPort(std::string_view portName) const {
        if (set_ == INVALID_HANDLE_VALUE || portName.empty())
            return std::nullopt;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        for (DWORD index = 0; SetupDiEnumDeviceInfo(set_, index, &device); ++index) {
            if (EqualsIgnoringCase(PortNameOf(device), portName))
                return RecordOf(device);
        }
        return std::nullopt;
    }

private:
    std::string PortNameOf(SP_DEVINFO_DATA& device) const {
        const HKEY key =
            SetupDiOpenDevRegKey(set_, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE)
            return {};
        // Port names are short; a longer value names no port of the list.
        std::wstring name(64, L'\0');
        DWORD size = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        const LSTATUS status =
            RegGetValueW(key, nullptr, L"PortName", RRF_RT_REG_SZ, nullptr, name.data(), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? TextUpToTerminator(name) : std::string();
    }

    // A text property; empty when the device has none or it is not text.
    std::string Property(SP_DEVINFO_DATA& device, DWORD property) const {
        DWORD type = 0;
        DWORD size = 0;
        SetupDiGetDeviceRegistryPropertyW(set_, &device, property, &type, nullptr, 0, &size);
        if (size == 0 || (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ))
            return {};
        // One character more than asked for, so the text ends even when it was stored without
        // its terminator.
        std::wstring stored(size / sizeof(wchar_t) + 1, L'\0');
        if (!SetupDiGetDeviceRegistryPropertyW(set_, &device, property, nullptr,
                                               reinterpret_cast<BYTE*>(stored.data()), size,
                                               nullptr)) {
            return {};
        }
        return TextUpToTerminator(stored);
    }

    std::string InstanceId(SP_DEVINFO_DATA& device) const {
        std::wstring id(MAX_DEVICE_ID_LEN + 1, L'\0');
        if (!SetupDiGetDeviceInstanceIdW(set_, &device, id.data(), MAX_DEVICE_ID_LEN, nullptr))
            return {};
        return TextUpToTerminator(id);
    }

    DeviceRecord RecordOf(SP_DEVINFO_DATA& device) const {
        DeviceRecord record;
        record.instanceId = InstanceId(device);
        record.hardwareId = Property(device, SPDRP_HARDWAREID);
        record.friendlyName = Property(device, SPDRP_FRIENDLYNAME);
        record.description = Property(device, SPDRP_DEVICEDESC);
        record.manufacturer = Property(device, SPDRP_MFG);
        return record;
    }

    HDEVINFO set_;
};

}  // namespace

PortDevice DescribePortDevice(const std::string& devicePath, const PortListSources&) {
    std::string_view portName = devicePath;
    if (portName.starts_with(kDevicePrefix))
        portName.remove_prefix(kDevicePrefix.size());
    const std::optional<DeviceRecord> record = PortsClassDevices().FindPort(portName);
    return record ? PortDeviceOf(*record) : PortDevice{};
}
