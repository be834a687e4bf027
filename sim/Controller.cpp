/*
 * Builds the answer byte by byte from the settings and the line speed, keeping nothing between
 * calls, so a probe or query is recognised wherever it falls in the heard bytes.
 */
#include "Controller.h"

#include <algorithm>

namespace {

std::string QueryReply(uint8_t dispenserMask) {
    return {static_cast<char>(controller::kDispenserQuery),
            static_cast<char>(dispenserMask),
            0,
            0,
            0,
            0};
}

}  // namespace

bool HearsAt(const ControllerSettings& settings, std::optional<unsigned> lineSpeed) {
    // An unknown speed ends the test before the optional is read.
    return lineSpeed && std::ranges::find(settings.speeds, *lineSpeed) != settings.speeds.end();
}

std::string ControllerReply(const ControllerSettings& settings, std::string_view heard,
                            std::optional<unsigned> lineSpeed) {
    const bool hears = HearsAt(settings, lineSpeed);
    std::string reply;
    for (const char ch : heard) {
        const auto byte = static_cast<uint8_t>(ch);
        if (byte == controller::kProbe) {
            if (hears && settings.answersProbe)
                reply += ch;
        } else if (byte == controller::kDispenserQuery) {
            // The settings are tested inside the branch, so a query left unanswered is swallowed
            // and does not fall through to the echo.
            if (hears && settings.answersQuery)
                reply += QueryReply(settings.dispenserMask);
        } else if (settings.echo) {
            reply += ch;
        }
    }
    return reply;
}
