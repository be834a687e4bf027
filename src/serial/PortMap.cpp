/*
 * Keeps the entries as a list behind one mutex; lookups scan it in order and return copies, which
 * stay valid after a later Replace.
 */
#include "PortMap.h"

void PortMap::Replace(std::vector<Entry> entries) {
    std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
}

std::optional<std::string> PortMap::DevicePath(const std::string& comName) const {
    std::lock_guard lock(mutex_);
    for (const auto& [name, path] : entries_) {
        if (name == comName)
            return path;
    }
    return std::nullopt;
}

std::vector<PortMap::Entry> PortMap::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}
