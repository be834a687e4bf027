// The byte stream that varlo-sim sends for the receive benchmarks, as a pure function of the
// position, so a receiver can check every byte it got without a copy of what was sent.
// The stream is a run of 260-byte frames: frame n is its number n as four bytes, most
// significant first, then all 256 byte values counting up from n mod 256 (wrapping). A gap
// in the frame numbers shows exactly which bytes were lost.
#pragma once

#include <cstdint>

inline constexpr uint64_t kStreamFrameSize = 4 + 256;

inline constexpr uint8_t StreamByte(uint64_t position) {
    const uint64_t frame = position / kStreamFrameSize;
    const uint64_t offset = position % kStreamFrameSize;
    if (offset < 4)
        return static_cast<uint8_t>(frame >> (8 * (3 - offset)));
    return static_cast<uint8_t>(frame + offset - 4);
}
