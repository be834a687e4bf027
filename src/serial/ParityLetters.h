// The parity letters a port takes, each at the place of its parity code: none, odd, even, mark,
// space. The settings dialog lists its parity entries in the same order.
#pragma once

#include <cstddef>
#include <cstring>

inline constexpr char kParityLetters[] = "NOEMS";
inline constexpr size_t kParityCount = sizeof(kParityLetters) - 1;

// The letter's place, its parity code; -1 for anything else (the zero byte included).
inline int ParityIndex(char letter) {
    const char* found = letter ? std::strchr(kParityLetters, letter) : nullptr;
    return found ? static_cast<int>(found - kParityLetters) : -1;
}
