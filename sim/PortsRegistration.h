// The sim's entries in the "Ports" section of the console's settings file: COMn=<link>, and
// Detect=0 when asked, so the console lists the simulated line under that name. When the sim
// ends it takes back what it wrote: each key that still holds the sim's value gets its old
// value again, or goes when it had none; a key that someone changed since is left alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "IniFile.h"

class PortsRegistration {
public:
    // Throws EIniFileException when the file refuses the write.
    PortsRegistration(const std::string& iniFile, const std::string& comName,
                      const std::string& link, bool noDetect);
    ~PortsRegistration();
    PortsRegistration(const PortsRegistration&) = delete;
    PortsRegistration& operator=(const PortsRegistration&) = delete;

private:
    struct Claim {
        std::string key;
        std::string written;
        std::optional<std::string> before;
    };

    std::optional<std::string> Value(const std::string& key) const;
    void Write(const std::string& key, const std::string& value);
    void GiveBack(const Claim& claim);

    TIniFile file_;
    std::vector<Claim> claims_;
};
