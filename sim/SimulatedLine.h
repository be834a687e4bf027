// The sim's side of the line: hears what the console writes, answers as the controller (or as
// the equipment of a recording), and runs the benchmark stream, until a stop signal arrives.
// Single-threaded; every write to the line is non-blocking, so a console that stops reading never
// stalls the sim.
#pragma once

#include <optional>
#include <string>

#include "Controller.h"
#include "PacedStream.h"
#include "Replay.h"
#include "SimOptions.h"

class SimulatedLine {
public:
    SimulatedLine(int master, ControllerSettings controller,
                  const std::optional<StreamSettings>& stream);
    // Plays a recording's equipment instead of the controller, at the controller's speeds.
    SimulatedLine(int master, ControllerSettings controller, const Recording& replay,
                  Replay::Speeds speeds);

    // Returns when stopFd becomes readable.
    void Run(int stopFd);

private:
    void WaitForTheConsole(int stopFd);
    void Hear();
    void SendReplies();
    void PumpStream();
    void ReportStream();
    std::optional<PacedStream::Clock::duration> Idle() const;
    bool WantsToWrite() const;

    int master_;
    ControllerSettings controller_;
    std::optional<PacedStream> stream_;
    std::optional<Replay> replay_;
    bool streamReported_ = false;
    std::string replies_;  // not yet taken by the line
};
