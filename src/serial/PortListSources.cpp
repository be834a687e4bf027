#include <algorithm>
#include <bitset>
#include <cctype>
#include <charconv>

#include "InstalledPorts.h"
#include "IntConv.h"

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::optional<int> ComNumber(std::string_view name) {
    constexpr std::string_view prefix = "COM";
    if (name.size() < prefix.size() + 1 || name.size() > prefix.size() + 2)
        return std::nullopt;
    if (!EqualsIgnoringCase(name.substr(0, prefix.size()), prefix))
        return std::nullopt;
    const auto digits = name.substr(prefix.size());
    if (digits.front() == '0')
        return std::nullopt;
    unsigned number = 0;
    const auto* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return static_cast<int>(number);
}

std::string ComName(int number) {
    return "COM" + std::to_string(number);
}

PortListSources PortListSources::FromPortsSection(
    const std::vector<std::pair<std::string, std::string>>& keyValues) {
    PortListSources sources;
    std::optional<bool> detect;
    std::bitset<kMaxComNumber + 1> named;
    for (const auto& [key, value] : keyValues) {
        if (EqualsIgnoringCase(key, "Detect")) {
            if (!detect)
                detect = StrToIntDef(value, 1) != 0;
        } else if (const auto number = ComNumber(key); number && !named.test(*number)) {
            named.set(*number);
            if (!value.empty())
                sources.explicitPorts.emplace_back(ComName(*number), value);
        }
    }
    sources.detect = detect.value_or(true);
    return sources;
}
