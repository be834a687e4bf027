// varlo-wine-peer LINK: the far end of a serial line for the tests that run under Wine. Makes
// a pseudo-terminal, names it by the symbolic link LINK (which Wine's port map points at),
// prints "ready" and then answers what the tests send (WinePeerProtocol.h) until SIGTERM.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Pty.h"
#include "WinePeerProtocol.h"

namespace {

volatile sig_atomic_t gStop = 0;

void Stop(int) {
    gStop = 1;
}

// The slave stays open on our side too, so the master never reads as hung up while the tests
// have the port closed. It starts raw: a fresh tty echoes what it hears, and the peer would then
// answer its own answers.
std::unique_ptr<Pty> NewLine(const std::string& link) {
    auto line = std::make_unique<Pty>();
    const int slave = line->KeepSlaveOpen();
    termios settings{};
    tcgetattr(slave, &settings);
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
    // A new link renamed over the old one: Wine never finds the name missing.
    const std::string next = link + ".next";
    std::filesystem::remove(next);
    std::filesystem::create_symlink(line->SlavePath(), next);
    std::filesystem::rename(next, link);
    return line;
}

std::vector<uint8_t> LineReport(const Pty& line) {
    termios settings{};
    tcgetattr(line.MasterFd(), &settings);
    const uint32_t speed = line.SlaveSpeed().value_or(0);
    return {static_cast<uint8_t>(speed), static_cast<uint8_t>(speed >> 8),
            static_cast<uint8_t>(speed >> 16), static_cast<uint8_t>(speed >> 24),
            static_cast<uint8_t>((settings.c_cflag & CSTOPB) ? 2 : 1)};
}

// Answers the bytes read; true when the line must be hung up.
bool Answer(Pty& line, const uint8_t* bytes, ssize_t count) {
    std::vector<uint8_t> echo;
    for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] == wine_peer::kHangUp)
            return true;
        if (bytes[i] == wine_peer::kReportLine) {
            const auto report = LineReport(line);
            echo.insert(echo.end(), report.begin(), report.end());
        } else {
            echo.push_back(bytes[i]);
        }
    }
    line.WriteMaster(echo);
    return false;
}

void Serve(const std::string& link) {
    std::unique_ptr<Pty> line = NewLine(link);
    std::printf("ready %s -> %s\n", link.c_str(), line->SlavePath().c_str());
    std::fflush(stdout);
    while (!gStop) {
        pollfd ready{line->MasterFd(), POLLIN, 0};
        if (poll(&ready, 1, 200) <= 0)
            continue;
        uint8_t bytes[256];
        const ssize_t count = read(line->MasterFd(), bytes, sizeof bytes);
        if (count < 0 && errno != EINTR && errno != EAGAIN)
            throw std::runtime_error("read from the master failed");
        // The new line is in place before the old one goes, so a reopening finds it.
        if (count > 0 && Answer(*line, bytes, count))
            line = NewLine(link);
    }
    std::filesystem::remove(link);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: varlo-wine-peer LINK\n");
        return 2;
    }
    signal(SIGTERM, Stop);
    signal(SIGINT, Stop);
    try {
        Serve(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varlo-wine-peer: %s\n", error.what());
        return 1;
    }
    return 0;
}
