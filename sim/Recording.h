// What the equipment of a site did on its line, as the console recorded it in a trace or, where
// no trace was kept, in its log: each command the console sent, and the bursts the equipment
// answered with, each after its delay. varlo-sim replays it, so that an engineer can take a site
// home.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct RecordedReply {
    std::chrono::milliseconds delay{0};  // after the command; a log keeps no time: 0
    std::string bytes;
};

struct RecordedExchange {
    unsigned speed = 0;  // the line speed it was sent at; 0 where the recording names none
    std::string command;
    std::vector<RecordedReply> replies;  // what arrived before the next command
};

struct Recording {
    // The line speeds at which the equipment answered, in order; where it answered at none, the
    // speeds the trace names. A log names none.
    std::vector<unsigned> speeds;
    std::vector<RecordedExchange> exchanges;  // in the order they were recorded
};

// A recording that cannot be read, with where: "line 12: ..." (the file's name is put in front
// by whoever knows it).
class RecordingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A trace, or a log; which of the two the text is, its first line tells. Bytes the equipment
// sent before the first command are no answer to anything, and are left out.
Recording ReadRecording(std::string_view text);

// ReadRecording of the file's bytes; its messages begin with the file's name.
Recording ReadRecordingFile(const std::string& path);
