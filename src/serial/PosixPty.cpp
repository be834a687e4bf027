/*
 * Opens a pty master, makes its slave ready to be opened and returns both, or closes the master
 * and throws.
 */
#include "PosixPty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

// Closes the master before it throws, keeping the errno of the failed call.
[[noreturn]] void Fail(int master, const char* what) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    if (master >= 0)
        close(master);
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

PtyMaster OpenPtyMaster(int flags) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | flags);
    if (master < 0)
        Fail(master, "posix_openpt");
    if (grantpt(master) != 0 || unlockpt(master) != 0)
        Fail(master, "grantpt/unlockpt");
    char name[128];
    // Writes into our own buffer, where ptsname would use a static one shared between threads.
    if (ptsname_r(master, name, sizeof name) != 0)
        Fail(master, "ptsname");
    return PtyMaster{master, name};
}
