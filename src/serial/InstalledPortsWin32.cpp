// The installed ports of Windows: the data of the values of the serial device map
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, which the drivers keep current, read only.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "InstalledPorts.h"

namespace {

constexpr char kSerialDeviceMap[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

class RegistryKey {
public:
    explicit RegistryKey(const char* path) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~RegistryKey() {
        if (key_ != nullptr)
            RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool IsOpen() const { return key_ != nullptr; }

    // The value names in the order the registry enumerates them.
    std::vector<std::string> ValueNames() const {
        DWORD count = 0;
        DWORD longestName = 0;
        if (RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                             &longestName, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return {};
        }
        std::vector<std::string> names;
        std::string name(longestName + 1, '\0');
        for (DWORD index = 0; index < count; ++index) {
            DWORD length = static_cast<DWORD>(name.size());
            if (RegEnumValueA(key_, index, name.data(), &length, nullptr, nullptr, nullptr,
                              nullptr) == ERROR_SUCCESS) {
                names.emplace_back(name.data(), length);
            }
        }
        return names;
    }

    // The value's data as text; nothing for a value of another type.
    std::optional<std::string> Text(const std::string& valueName) const {
        DWORD type = 0;
        DWORD size = 0;
        const bool known = RegQueryValueExA(key_, valueName.c_str(), nullptr, &type, nullptr,
                                            &size) == ERROR_SUCCESS;
        if (known && type != REG_SZ && type != REG_EXPAND_SZ)
            return std::nullopt;
        if (!known || size == 0)
            return std::string();
        std::string data(size, '\0');
        if (RegQueryValueExA(key_, valueName.c_str(), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
            return std::string();
        }
        data.resize(std::min<size_t>(size, data.size()));
        // The stored terminator, when there is one, is no part of the name.
        if (const size_t end = data.find('\0'); end != std::string::npos)
            data.resize(end);
        return data;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace

// The ports open by their own names ("\\.\COMn"), so the map only records that. A value that is
// not text ends the fill; the ports read before it stay.
InstalledPortList FillInstalledPorts(const PortListSources&, PortMap& map) {
    const RegistryKey key(kSerialDeviceMap);
    InstalledPortList ports;
    std::vector<PortMap::Entry> entries;
    if (key.IsOpen()) {
        for (const std::string& valueName : key.ValueNames()) {
            const std::optional<std::string> port = key.Text(valueName);
            if (!port) {
                ports.error = "Invalid data type for '" + valueName + "'";
                break;
            }
            ports.names.push_back(*port);
            entries.emplace_back(*port, "\\\\.\\" + *port);
        }
    }
    map.Replace(std::move(entries));
    return ports;
}
