#include "InstalledPorts.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "PortDevice.h"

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

// A one-line attribute without its line end; empty when the file is missing.
std::string ReadLineAttribute(const fs::path& file) {
    std::string text = ReadAttribute(file);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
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

// Whether two paths lead to one file. std::filesystem::equivalent refuses character devices,
// and every serial device is one; stat reads the node without opening it.
bool SameFile(const fs::path& a, const fs::path& b) {
    struct stat first = {};
    struct stat second = {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A device that the settings file already maps (by this path or through a link to it) keeps
// only its explicit name, so one device never shows under two names.
bool IsMappedExplicitly(const std::string& devicePath, const PortListSources& sources) {
    return std::ranges::any_of(sources.explicitPorts, [&](const auto& entry) {
        return entry.second == devicePath || SameFile(entry.second, devicePath);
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

namespace {

// The tty's own folder in sysfs: the kernel's name is that of the node under /dev, which the
// path names itself (ttyUSB0) or leads to (a by-id link, a link of one's own).
std::optional<fs::path> SysfsTty(const fs::path& ttyClass, const PortDevice& device) {
    std::error_code error;
    for (const auto& path : {device.path, device.node}) {
        const auto name = fs::path(path).filename();
        if (!name.empty() && fs::exists(ttyClass / name / "device", error))
            return ttyClass / name;
    }
    return std::nullopt;
}

// A USB adapter's tty sits below the adapter's interface, which sits below the USB device
// that names the product; only that device has the vendor's id.
std::optional<fs::path> UsbDeviceAbove(const fs::path& ttyFolder, const fs::path& sysfsRoot) {
    std::error_code error;
    const auto root = fs::canonical(sysfsRoot, error);
    auto folder = fs::canonical(ttyFolder / "device", error);
    if (error)
        return std::nullopt;
    for (; folder != root && folder.has_relative_path(); folder = folder.parent_path()) {
        if (fs::exists(folder / "idVendor", error))
            return folder;
    }
    return std::nullopt;
}

std::string ByIdLinkTo(const fs::path& device, const fs::path& devRoot) {
    std::error_code error;
    std::vector<fs::path> links;
    for (const auto& entry : fs::directory_iterator(devRoot / "serial" / "by-id", error)) {
        if (SameFile(entry.path(), device))
            links.push_back(entry.path());
    }
    std::ranges::sort(links);
    return links.empty() ? std::string() : links.front().string();
}

}  // namespace

PortDevice DescribePortDevice(const std::string& devicePath, const PortListSources& sources) {
    PortDevice device;
    device.path = devicePath;
    std::error_code error;
    if (fs::is_symlink(devicePath, error)) {
        const auto node = fs::canonical(devicePath, error);
        device.node = error ? fs::read_symlink(devicePath, error).string() : node.string();
    }
    device.missing = !fs::exists(devicePath, error);
    if (device.missing)
        return device;
    if (const auto tty = SysfsTty(fs::path(sources.sysfsRoot) / "class" / "tty", device)) {
        if (const auto usb = UsbDeviceAbove(*tty, sources.sysfsRoot)) {
            device.usbProduct = ReadLineAttribute(*usb / "product");
            device.usbSerial = ReadLineAttribute(*usb / "serial");
        }
    }
    device.byIdLink = ByIdLinkTo(devicePath, sources.devRoot);
    return device;
}
