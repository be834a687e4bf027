// What the far end of a serial line under Wine understands: varlo-wine-peer, a Linux process on
// the master side of a pseudo-terminal that Wine knows as a COM port, and the Windows tests that
// talk to it. Every byte but the two commands comes back as it is.
#pragma once

#include <cstdint>

namespace wine_peer {

// Answers with the line as the peer sees it: the speed in bit/s (four bytes, least significant
// first), then the number of stop bits (1 or 2).
inline constexpr uint8_t kReportLine = 0xF1;
inline constexpr int kReportSize = 5;

// Hangs up the line, as an adapter pulled out would; the same link then leads to a fresh line.
inline constexpr uint8_t kHangUp = 0xF2;

}  // namespace wine_peer
