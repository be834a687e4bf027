// The map from the program's port names (COM1 ... COM99) to the devices they
// stand for. The installed-port list rebuilds it at every fill; the device
// layer resolves a name through it when it opens a port. Safe to share
// between threads.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PortMap {
public:
    using Entry = std::pair<std::string, std::string>;  // COM name, device path

    // Replaces the whole map; of duplicate names the first wins.
    void Replace(std::vector<Entry> entries);

    // The device path of a COM name (exact, upper-case name), or nothing.
    std::optional<std::string> DevicePath(const std::string& comName) const;

    std::vector<Entry> Entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};
