#include "Replay.h"

#include <algorithm>

Replay::Replay(const Recording& recording, Speeds speeds) : speeds_(speeds) {
    for (const RecordedExchange& exchange : recording.exchanges) {
        const unsigned speed = speeds == Speeds::AsRecorded ? exchange.speed : 0;
        commandsAt_[speed][exchange.command].inTurn.push_back(exchange.replies);
    }
}

// Bytes heard at another speed than those before them are another command: what was left of
// the earlier ones is answered as it stands.
void Replay::Hear(std::string_view bytes, unsigned speed, Clock::time_point now) {
    if (speeds_ == Speeds::AtAnySpeed)
        speed = 0;
    if (speed != heardSpeed_)
        Answer(false);
    heardSpeed_ = speed;
    heard_ += bytes;
    heardAt_ = now;
    Answer(true);
}

std::optional<Replay::Clock::time_point> Replay::NextDue() const {
    std::optional<Clock::time_point> next;
    if (!due_.empty())
        next = due_.begin()->first;
    if (!heard_.empty())
        next = std::min(next.value_or(Clock::time_point::max()), heardAt_ + kRestOfCommand);
    return next;
}

std::string Replay::TakeDue(Clock::time_point now) {
    if (!heard_.empty() && now >= heardAt_ + kRestOfCommand)
        Answer(false);
    std::string replies;
    while (!due_.empty() && due_.begin()->first <= now) {
        replies += due_.begin()->second;
        due_.erase(due_.begin());
    }
    return replies;
}

// Whether what was heard is the beginning of a recorded command longer than it.
bool Replay::SomeCommandGoesOn(const Commands& commands) const {
    for (auto it = commands.lower_bound(heard_); it != commands.end(); ++it) {
        if (!it->first.starts_with(heard_))
            break;
        if (it->first.size() > heard_.size())
            return true;
    }
    return false;
}

// Answers the longest recorded command that what was heard begins with, for as long as one
// does; a byte that begins none is dropped. Replies are timed from the last byte heard.
void Replay::Answer(bool restMayFollow) {
    Commands& commands = commandsAt_[heardSpeed_];
    while (!heard_.empty()) {
        if (restMayFollow && SomeCommandGoesOn(commands))
            return;
        auto longest = commands.end();
        for (auto it = commands.begin(); it != commands.end(); ++it) {
            if (heard_.starts_with(it->first) &&
                (longest == commands.end() || it->first.size() > longest->first.size()))
                longest = it;
        }
        if (longest == commands.end()) {
            heard_.erase(0, 1);
            continue;
        }
        Answers& answers = longest->second;
        for (const RecordedReply& reply : answers.inTurn[answers.next])
            due_.emplace(heardAt_ + reply.delay, reply.bytes);
        answers.next = (answers.next + 1) % answers.inTurn.size();
        heard_.erase(0, longest->first.size());
    }
}
