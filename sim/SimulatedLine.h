// The sim's side of the line: hears what the console writes, answers as the controller, and
// runs the benchmark stream, until a stop signal arrives. Single-threaded; every write to
// the line is non-blocking, so a console that stops reading never stalls the sim.
#pragma once

#include <optional>
#include <string>

#include "Controller.h"
#include "PacedStream.h"
#include "SimOptions.h"

class SimulatedLine {
public:
    SimulatedLine(int master, ControllerSettings controller,
                  const std::optional<StreamSettings>& stream);

    // Returns when stopFd becomes readable.
    void Run(int stopFd);

private:
    void WaitForTheConsole(int stopFd);
    void Hear();
    void SendReplies();
    void PumpStream();
    void ReportStream();
    bool WantsToWrite() const;

    int master_;
    ControllerSettings controller_;
    std::optional<PacedStream> stream_;
    bool streamReported_ = false;
    std::string replies_;  // not yet taken by the line
};
