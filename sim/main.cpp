// varlo-sim: a simulated site controller on a pseudo-terminal (see --help).
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "OwnedLink.h"
#include "PortsRegistration.h"
#include "PseudoTerminal.h"
#include "Recording.h"
#include "SimOptions.h"
#include "SimulatedLine.h"

namespace {

// The signals that end the sim. They are blocked before anything is set up, so one that
// comes early waits for the loop instead of killing the sim with its link left behind.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&signals_);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&signals_, signal);
        sigprocmask(SIG_BLOCK, &signals_, nullptr);
        fd_ = signalfd(-1, &signals_, SFD_CLOEXEC | SFD_NONBLOCK);
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "signalfd");
    }
    ~StopSignals() { close(fd_); }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int Fd() const { return fd_; }

private:
    sigset_t signals_;
    int fd_ = -1;
};

void AnnounceReady(const SimOptions& options, const OwnedLink& link, const PseudoTerminal& pty) {
    const std::string name = options.comName.empty() ? "" : options.comName + " -> ";
    std::printf("varlo-sim: %s%s -> %s\n", name.c_str(), link.Path().c_str(),
                pty.SlavePath().c_str());
    std::fflush(stdout);
}

int Run(const SimOptions& options) {
    // A recording that cannot be played is told before the line is made.
    std::optional<Recording> replay;
    ControllerSettings controller = options.controller;
    Replay::Speeds replaySpeeds = Replay::Speeds::AtAnySpeed;
    if (!options.replayFile.empty()) {
        replay = ReadRecordingFile(options.replayFile);
        if (!options.speedsGiven && !replay->speeds.empty()) {
            controller.speeds = replay->speeds;
            replaySpeeds = Replay::Speeds::AsRecorded;
        }
    }
    StopSignals stop;
    // A report to a reader that has gone must not kill the sim before it cleans up.
    signal(SIGPIPE, SIG_IGN);
    PseudoTerminal pty;
    // The console resolves the link from its own folder, so the settings file gets a full path.
    OwnedLink link(std::filesystem::absolute(options.link).string(), pty.SlavePath());
    std::optional<PortsRegistration> registration;
    if (!options.iniFile.empty()) {
        registration.emplace(options.iniFile, options.comName, link.Path(), options.noDetect);
    }
    AnnounceReady(options, link, pty);
    if (replay) {
        SimulatedLine(pty.Master(), controller, *replay, replaySpeeds).Run(stop.Fd());
    } else {
        SimulatedLine(pty.Master(), controller, options.stream).Run(stop.Fd());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    try {
        options = ParseCommandLine(argc, argv);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "varlo-sim: %s\nTry 'varlo-sim --help'.\n", error.what());
        return 2;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? kUsage : kVersionText, stdout);
        return 0;
    }
    try {
        return Run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varlo-sim: %s\n", error.what());
        return 1;
    }
}
