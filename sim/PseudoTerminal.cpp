#include "PseudoTerminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

[[noreturn]] void ThrowSystemError(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    try {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (master_ < 0)
            ThrowSystemError("posix_openpt");
        if (grantpt(master_) != 0 || unlockpt(master_) != 0)
            ThrowSystemError("grantpt/unlockpt");
        const char* name = ptsname(master_);
        if (name == nullptr)
            ThrowSystemError("ptsname");
        slavePath_ = name;
        // The terminal calls on the master answer for the slave, which stays unopened.
        termios raw{};
        if (tcgetattr(master_, &raw) != 0)
            ThrowSystemError("tcgetattr");
        cfmakeraw(&raw);
        if (tcsetattr(master_, TCSANOW, &raw) != 0)
            ThrowSystemError("tcsetattr");
    } catch (...) {
        close(master_);
        throw;
    }
}

PseudoTerminal::~PseudoTerminal() {
    close(master_);
}
