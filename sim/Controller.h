// The simulated site controller: what it answers to the bytes it hears. Like a real one it
// understands the line only at its own speeds; at any other the bytes reach it garbled and
// it says nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ControllerProtocol.h"

// The console's own default line speed, so that a sim started without --speed answers a
// console started without settings.
inline constexpr unsigned kDefaultControllerSpeed = 38400;

struct ControllerSettings {
    std::vector<unsigned> speeds = {kDefaultControllerSpeed};
    uint8_t dispenserMask = 3;
    bool answersProbe = true;
    bool answersQuery = true;
    // Sends back every byte that is neither probe nor query, at any speed: for trying a
    // terminal by hand.
    bool echo = false;
};

// Whether the controller understands what comes at the line speed (nothing known: it hears
// nothing).
bool HearsAt(const ControllerSettings& settings, std::optional<unsigned> lineSpeed);

// The bytes the controller sends back for the bytes it heard while the line ran at lineSpeed
// (nothing known: it hears nothing). The query's reply is 148, the mask, then four zeros.
std::string ControllerReply(const ControllerSettings& settings, std::string_view heard,
                            std::optional<unsigned> lineSpeed);
