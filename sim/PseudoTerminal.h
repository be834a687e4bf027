// The line of the simulated controller: a pseudo-terminal whose master the sim reads and
// writes without blocking. The sim keeps its own descriptor of the slave open, in raw mode,
// so the master never sees a hang-up while the console has the port closed, and nothing the
// sim writes is echoed back to it.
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
    void CloseBoth();

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};
