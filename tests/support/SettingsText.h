// The console's settings file as tests and benchmarks write it: CRLF lines, as the console writes
// them itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A "Ports" section that lists these devices under their COM names, in this order, and looks for
// no other port (Detect=0).
inline std::string PortsSectionOf(
    const std::vector<std::pair<std::string, std::string>>& comNamesAndDevices) {
    std::string text = "[Ports]\r\nDetect=0\r\n";
    for (const auto& [comName, device] : comNamesAndDevices)
        text += comName + "=" + device + "\r\n";
    return text;
}
