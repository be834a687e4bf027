// The bytes of a site controller's exchange that the program itself speaks: the probe that a
// controller answers with the same byte, and the dispenser query with its six-byte reply (the
// query byte, the dispenser mask with bit k for dispenser k + 1, four zeros). The equipment
// search sends them; varlo-sim answers them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace controller {

inline constexpr uint8_t kProbe = 191;
inline constexpr uint8_t kDispenserQuery = 148;
inline constexpr size_t kDispenserReplySize = 6;
// Where the dispenser mask stands in the reply.
inline constexpr size_t kDispenserMaskAt = 1;

}  // namespace controller
