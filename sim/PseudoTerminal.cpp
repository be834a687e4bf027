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
        slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0)
            ThrowSystemError("open " + slavePath_);
        termios raw{};
        if (tcgetattr(slave_, &raw) != 0)
            ThrowSystemError("tcgetattr");
        cfmakeraw(&raw);
        if (tcsetattr(slave_, TCSANOW, &raw) != 0)
            ThrowSystemError("tcsetattr");
    } catch (...) {
        CloseBoth();
        throw;
    }
}

PseudoTerminal::~PseudoTerminal() {
    CloseBoth();
}

void PseudoTerminal::CloseBoth() {
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
    slave_ = master_ = -1;
}
