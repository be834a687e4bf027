/*
 * Opens a pseudo-terminal master that does not block, makes the line raw through it, and closes it
 * when the object goes.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "PosixPty.h"

namespace {

[[noreturn]] void ThrowSystemError(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    PtyMaster pty = OpenPtyMaster(O_NONBLOCK);
    master_ = pty.fd;
    slavePath_ = std::move(pty.slavePath);
    try {
        // The terminal calls on the master answer for the slave, which stays unopened.
        termios raw{};
        if (tcgetattr(master_, &raw) != 0)
            ThrowSystemError("tcgetattr");
        cfmakeraw(&raw);
        if (tcsetattr(master_, TCSANOW, &raw) != 0)
            ThrowSystemError("tcsetattr");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the master is
        // closed here before the error goes on.
        close(master_);
        throw;
    }
}

PseudoTerminal::~PseudoTerminal() {
    close(master_);
}
