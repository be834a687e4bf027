// The line speed that the far side of a pseudo-terminal set, read on the master: Linux
// answers for the slave, whose termios the console changes. Speeds without a Bnnn constant
// (14400) come out exact.
#pragma once

#include <optional>

// Nothing when the descriptor has no termios.
std::optional<unsigned> LineSpeed(int fd);
