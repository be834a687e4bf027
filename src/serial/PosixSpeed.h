// The speed of a tty through termios2, which takes any rate in bit/s, standard constant or not
// (14400), and the whole state of a tty as the kernel keeps it, to be put back exactly as it
// was found. In a unit of its own: the kernel's termios2 clashes with the C library's
// <termios.h>.
#pragma once

#include <cstdint>

// Both directions at the rate; false with errno set when the device refuses.
bool SetLineSpeed(int fd, uint32_t rate);

// The output speed in bit/s; false with errno set when it cannot be read.
bool GetLineSpeed(int fd, uint32_t& rate);

// Flags, special characters and both speeds of a line (the kernel's termios2, kept as bytes).
struct LineState {
    alignas(4) unsigned char bytes[44] = {};
};

// False with errno set when the state cannot be read or set.
bool SaveLineState(int fd, LineState& state);
bool RestoreLineState(int fd, const LineState& state);

// The state with every echo flag (ECHO, ECHONL, ECHOE, ECHOK, ECHOKE, ECHOCTL, ECHOPRT) off: a
// line in it sends nothing it receives back to the far end.
LineState WithoutEcho(const LineState& state);
