/*
 * Turns a section's keys and values into port sources in one pass: the first detect key counts,
 * and detection is on without one.
 */
#include <bitset>

#include "InstalledPorts.h"
#include "IntConv.h"
#include "SettingsKeys.h"

PortListSources PortListSources::FromPortsSection(
    const std::vector<std::pair<std::string, std::string>>& keyValues) {
    PortListSources sources;
    std::optional<bool> detect;
    std::bitset<kMaxComNumber + 1> named;
    for (const auto& [key, value] : keyValues) {
        if (EqualsIgnoringCase(key, settings_keys::kDetect.read)) {
            if (!detect)
                detect = StrToIntDef(value, 1) != 0;
        } else if (const auto number = ComNumber(key); number && !named.test(*number)) {
            // Marked before the value is looked at: an empty first COM3 adds no port, yet a later
            // COM3 is still ignored.
            named.set(*number);
            if (!value.empty())
                sources.explicitPorts.emplace_back(ComName(*number), value);
        }
    }
    sources.detect = detect.value_or(true);
    return sources;
}
