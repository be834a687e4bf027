#include "InstalledPorts.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// The kinds of kernel serial device the list takes, in the order they get their COM numbers:
// built-in UARTs first, as Windows numbers its own ports before plugged-in adapters.
constexpr std::array<std::string_view, 3> kDeviceKinds = {"ttyS", "ttyUSB", "ttyACM"};

std::optional<unsigned> DecimalNumber(std::string_view digits) {
    unsigned value = 0;
    const auto* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ttys the kernel writes its console to; several may be listed, blank-separated.
std::set<std::string> ConsoleTtys(const fs::path& ttyClass) {
    std::istringstream active(ReadAttribute(ttyClass / "console" / "active"));
    std::set<std::string> names;
    for (std::string name; active >> name;)
        names.insert(name);
    return names;
}

struct KernelPort {
    size_t kind;  // index into kDeviceKinds
    unsigned number;
    std::string name;

    auto operator<=>(const KernelPort& other) const = default;
};

std::optional<KernelPort> KernelPortFromName(const std::string& name) {
    for (size_t kind = 0; kind < kDeviceKinds.size(); ++kind) {
        const auto prefix = kDeviceKinds[kind];
        if (!name.starts_with(prefix))
            continue;
        if (const auto number = DecimalNumber(std::string_view(name).substr(prefix.size()))) {
            return KernelPort{kind, *number, name};
        }
    }
    return std::nullopt;
}

// The 8250 driver registers every ttyS slot it reserves, with or without a chip behind it;
// a slot without one reports the UART type 0 and would only fail when opened.
bool HasNoUart(const fs::path& ttyDir, const KernelPort& port) {
    if (kDeviceKinds[port.kind] != "ttyS")
        return false;
    std::istringstream type(ReadAttribute(ttyDir / "type"));
    int value = -1;
    return type >> value && value == 0;
}

// The serial devices of sysfs in COM numbering order: by kind, then numerically (ttyS2
// before ttyS10). Virtual terminals and the like have no "device" link and are not serial.
std::vector<KernelPort> KernelPorts(const fs::path& sysfsRoot) {
    const auto ttyClass = sysfsRoot / "class" / "tty";
    const auto consoles = ConsoleTtys(ttyClass);
    std::vector<KernelPort> ports;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(ttyClass, error)) {
        const auto name = entry.path().filename().string();
        const auto port = KernelPortFromName(name);
        if (!port || consoles.contains(name))
            continue;
        if (!fs::exists(fs::symlink_status(entry.path() / "device", error)))
            continue;
        if (HasNoUart(entry.path(), *port))
            continue;
        ports.push_back(*port);
    }
    std::ranges::sort(ports);
    return ports;
}

// A device that the settings file already maps (by this path or through a link to it) keeps
// only its explicit name, so one device never shows under two names.
bool IsMappedExplicitly(const std::string& devicePath, const PortListSources& sources) {
    return std::ranges::any_of(sources.explicitPorts, [&](const auto& entry) {
        std::error_code error;
        return entry.second == devicePath || fs::equivalent(entry.second, devicePath, error);
    });
}

class ComNumberPool {
public:
    void Take(int number) { taken_.set(number); }

    std::optional<int> TakeLowestFree() {
        for (int number = 1; number <= kMaxComNumber; ++number) {
            if (!taken_.test(number)) {
                Take(number);
                return number;
            }
        }
        return std::nullopt;
    }

private:
    std::bitset<kMaxComNumber + 1> taken_;
};

}  // namespace

InstalledPortList FillInstalledPorts(const PortListSources& sources, PortMap& map) {
    std::vector<PortMap::Entry> entries;
    ComNumberPool numbers;
    for (const auto& [name, path] : sources.explicitPorts) {
        if (const auto number = ComNumber(name))
            numbers.Take(*number);
        entries.emplace_back(name, path);
    }
    if (sources.detect) {
        for (const auto& port : KernelPorts(sources.sysfsRoot)) {
            const auto devicePath = sources.devRoot + "/" + port.name;
            if (IsMappedExplicitly(devicePath, sources))
                continue;
            const auto number = numbers.TakeLowestFree();
            if (!number)
                break;
            entries.emplace_back(ComName(*number), devicePath);
        }
    }
    InstalledPortList ports;
    for (const auto& entry : entries)
        ports.names.push_back(entry.first);
    map.Replace(std::move(entries));
    return ports;
}
