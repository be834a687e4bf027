/*
 * Reads and writes a tty's settings through the kernel's termios2 requests. Speed changes fetch
 * the current settings first and alter only the speed fields, so framing and flags survive. A
 * saved state travels as plain bytes, which lets callers hold it without the kernel's type.
 */
#include "PosixSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace {

constexpr tcflag_t kEchoFlags = ECHO | ECHONL | ECHOE | ECHOK | ECHOKE | ECHOCTL | ECHOPRT;

termios2 SettingsOf(const LineState& state) {
    termios2 settings{};
    std::memcpy(&settings, state.bytes, sizeof settings);
    return settings;
}

}  // namespace

bool SetLineSpeed(int fd, uint32_t rate) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    // BOTHER takes the rate as a number; an input speed field of 0 makes input follow output.
    settings.c_cflag &= ~(CBAUD | CBAUD << IBSHIFT);
    settings.c_cflag |= BOTHER;
    settings.c_ospeed = rate;
    // With the input speed field cleared, input follows c_ospeed; this keeps the stored number in
    // step with it.
    settings.c_ispeed = rate;
    return ioctl(fd, TCSETS2, &settings) == 0;
}

bool GetLineSpeed(int fd, uint32_t& rate) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    rate = settings.c_ospeed;
    return true;
}

// The copies below use the size of termios2, so a different size would overrun the bytes or leave
// some unset.
static_assert(sizeof(termios2) == sizeof(LineState::bytes), "LineState must hold a termios2");

bool SaveLineState(int fd, LineState& state) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    std::memcpy(state.bytes, &settings, sizeof settings);
    return true;
}

bool RestoreLineState(int fd, const LineState& state) {
    const termios2 settings = SettingsOf(state);
    // TCSETS2 applies at once, without waiting for queued output, which a held line might never
    // send.
    return ioctl(fd, TCSETS2, &settings) == 0;
}

LineState WithoutEcho(const LineState& state) {
    termios2 settings = SettingsOf(state);
    settings.c_lflag &= ~kEchoFlags;
    LineState quiet;
    std::memcpy(quiet.bytes, &settings, sizeof settings);
    return quiet;
}
