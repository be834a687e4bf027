// A new pseudo-terminal for whatever plays the equipment at the far end of a line (the simulated
// controller, the tests): its master, and the path of its slave, which stays unopened for the
// console to open as its port.
#pragma once

#include <string>

struct PtyMaster {
    int fd = -1;
    std::string slavePath;
};

// The master opens with O_RDWR | O_NOCTTY | O_CLOEXEC and the given further flags (O_NONBLOCK).
// Throws std::system_error when no pair can be made.
PtyMaster OpenPtyMaster(int flags = 0);
