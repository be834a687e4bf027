// The sim's entry in the "Ports" section of the console's settings file: COMn=<link>, and
// Detect=0 when asked, so the console lists the simulated line under that name. When the
// sim ends, the COMn entry goes if it still names this sim's link (another sim may have
// taken the name meanwhile); Detect stays, since the user asked for that file to list only
// its own ports.
#pragma once

#include <string>

#include "IniFile.h"

class PortsRegistration {
public:
    // Throws EIniFileException when the file refuses the write.
    PortsRegistration(const std::string& iniFile, std::string comName, std::string link,
                      bool noDetect);
    ~PortsRegistration();
    PortsRegistration(const PortsRegistration&) = delete;
    PortsRegistration& operator=(const PortsRegistration&) = delete;

private:
    TIniFile file_;
    std::string comName_;
    std::string link_;
};
