#include "PortsRegistration.h"

#include <ranges>

#include "ComNames.h"
#include "SettingsKeys.h"

namespace {

const std::string kSection = settings_keys::kPortsSection;

}  // namespace

PortsRegistration::PortsRegistration(const std::string& iniFile, const std::string& comName,
                                     const std::string& link, bool noDetect)
    : file_(iniFile) {
    file_.BeginUpdate();
    Write(comName, link);
    if (noDetect)
        Write(settings_keys::kDetect.written, "0");
    file_.EndUpdate();
}

PortsRegistration::~PortsRegistration() {
    try {
        file_.BeginUpdate();
        for (const auto& claim : std::views::reverse(claims_))
            GiveBack(claim);
        file_.EndUpdate();
    } catch (const Exception&) {
        // The sim is ending; a file that cannot be written keeps an entry that names a
        // missing link, which the console reports as a port that is not installed.
    }
}

// Missing and empty differ: an empty value is a value.
std::optional<std::string> PortsRegistration::Value(const std::string& key) const {
    for (const auto& [name, value] : file_.ReadSectionValues(kSection)) {
        if (EqualsIgnoringCase(name, key))
            return value;
    }
    return std::nullopt;
}

void PortsRegistration::Write(const std::string& key, const std::string& value) {
    claims_.push_back({key, value, Value(key)});
    file_.WriteString(kSection, key, value);
}

void PortsRegistration::GiveBack(const Claim& claim) {
    if (Value(claim.key) != claim.written)
        return;
    if (claim.before) {
        file_.WriteString(kSection, claim.key, *claim.before);
    } else {
        file_.DeleteKey(kSection, claim.key);
    }
}
