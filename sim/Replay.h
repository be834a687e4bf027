// The equipment of a recording, played again: each command heard is answered with what the
// equipment answered after the same command at the same line speed, after the same delays. A
// command recorded several times is answered with its recorded replies in turn, starting again
// after the last. Bytes that begin no recorded command are not answered, as silent equipment
// answers nothing.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Recording.h"

class Replay {
public:
    using Clock = std::chrono::steady_clock;

    // How long the replay waits for more bytes when what it heard is a recorded command and also
    // the beginning of a longer one: the console writes a command in one go, so its bytes come
    // together.
    static constexpr std::chrono::milliseconds kRestOfCommand{20};

    // AtAnySpeed: the commands are answered whatever speed they were recorded at (a log, or a
    // speed the engineer chose).
    enum class Speeds { AsRecorded, AtAnySpeed };
    Replay(const Recording& recording, Speeds speeds);

    // Bytes heard from the console at the line speed.
    void Hear(std::string_view bytes, unsigned speed, Clock::time_point now);
    // When something falls due: a reply, or the end of the wait for the rest of a command.
    std::optional<Clock::time_point> NextDue() const;
    // The replies due by now, in the order they fall due.
    std::string TakeDue(Clock::time_point now);

private:
    struct Answers {
        std::vector<std::vector<RecordedReply>> inTurn;  // one list for each time it was sent
        size_t next = 0;
    };

    using Commands = std::map<std::string, Answers, std::less<>>;

    void Answer(bool restMayFollow);
    bool SomeCommandGoesOn(const Commands& commands) const;

    const Speeds speeds_;
    std::map<unsigned, Commands> commandsAt_;  // by speed; all at 0 when AtAnySpeed
    unsigned heardSpeed_ = 0;
    std::string heard_;  // not yet answered
    Clock::time_point heardAt_{};
    std::multimap<Clock::time_point, std::string> due_;
};
