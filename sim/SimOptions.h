// The command line of varlo-sim and its help text.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "Controller.h"

struct StreamSettings {
    unsigned bytesPerSecond = 0;  // 0: as fast as the line takes them
    std::optional<std::chrono::seconds> length;
};

struct SimOptions {
    bool help = false;
    std::string link;
    std::string iniFile;
    std::string comName;  // upper case, COM1 ... COM99
    bool noDetect = false;
    ControllerSettings controller;
    std::optional<StreamSettings> stream;
};

// Throws std::invalid_argument with the reason for a command line it cannot use.
SimOptions ParseCommandLine(int argc, char** argv);

extern const char* const kUsage;
