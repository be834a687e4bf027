// termios2 and <termios.h> declare the same structure differently, so this file alone
// includes the kernel's header.
#include "LineSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

std::optional<unsigned> LineSpeed(int fd) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return std::nullopt;
    // The kernel keeps c_ospeed as a number for the old Bnnn constants too.
    return settings.c_ospeed;
}
