// The line of the simulated controller: a pseudo-terminal whose master the sim reads and
// writes without blocking. Its slave is raw from the start, so nothing the sim writes is echoed
// back to it, and the sim never opens it: like a device at the end of a cable, it leaves the
// line to the console, which refuses a line that another process has open. While the console
// has the port closed, the master reads as hung up.
#pragma once

#include <string>

class PseudoTerminal {
public:
    PseudoTerminal();  // throws std::system_error
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

private:
    int master_ = -1;
    std::string slavePath_;
};
