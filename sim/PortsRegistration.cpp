#include "PortsRegistration.h"

namespace {

const std::string kSection = "Ports";

}  // namespace

PortsRegistration::PortsRegistration(const std::string& iniFile, std::string comName,
                                     std::string link, bool noDetect)
    : file_(iniFile), comName_(std::move(comName)), link_(std::move(link)) {
    file_.BeginUpdate();
    file_.WriteString(kSection, comName_, link_);
    if (noDetect)
        file_.WriteInteger(kSection, "Detect", 0);
    file_.EndUpdate();
}

PortsRegistration::~PortsRegistration() {
    try {
        if (file_.ReadString(kSection, comName_, "") == link_)
            file_.DeleteKey(kSection, comName_);
    } catch (const Exception&) {
        // The sim is ending; a file that cannot be written keeps an entry that names a
        // missing link, which the console reports as a port that is not installed.
    }
}
