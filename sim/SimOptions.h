// The command line of varlo-sim and its help text.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "Controller.h"

struct StreamSettings {
    unsigned bytesPerSecond = 0;  // 0: as fast as the line takes them
    std::optional<std::chrono::seconds> length;
    // From the moment the line is ready rather than from the first byte heard.
    bool startsAtOnce = false;
};

struct SimOptions {
    bool help = false;
    bool version = false;
    std::string link;
    std::string iniFile;
    std::string comName;  // upper case, COM1 ... COM99
    bool noDetect = false;
    ControllerSettings controller;
    bool speedsGiven = false;  // --speed, which a replay takes before the recorded speeds
    std::optional<StreamSettings> stream;
    std::string replayFile;  // the trace or log whose equipment the sim plays
};

// Throws std::invalid_argument with the reason for a command line it cannot use. --help and
// --version end the parse: what follows them is not looked at.
SimOptions ParseCommandLine(int argc, char** argv);

extern const char* const kUsage;
extern const char* const kVersionText;
