// varlo-sim run as a process and talked to through the link it makes, as the console does.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"

namespace sim_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Generous: the machine may be busy with other builds.
constexpr auto kPatience = 10s;

// One run of varlo-sim with its standard output on a pipe, and its errors too when asked.
class SimProcess {
public:
    enum class Errors { Inherited, Read };

    explicit SimProcess(const std::vector<std::string>& args, Errors errors = Errors::Inherited) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (errors == Errors::Read)
            posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        std::vector<std::string> argv = {VARLO_SIM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (auto& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        const int error =
            posix_spawn(&pid_, VARLO_SIM_PATH, &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        output_ = out[0];
        if (error != 0)
            throw std::runtime_error("posix_spawn");
    }

    ~SimProcess() {
        if (!status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(output_);
    }

    // The next line of its standard output, without the line end; nothing on time-out or end.
    std::optional<std::string> ReadLine() {
        const auto deadline = Clock::now() + kPatience;
        for (;;) {
            if (const auto end = buffered_.find('\n'); end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            char chunk[256];
            if (!WaitReadable(output_, deadline))
                return std::nullopt;
            const ssize_t count = read(output_, chunk, sizeof chunk);
            if (count <= 0)
                return std::nullopt;
            buffered_.append(chunk, static_cast<size_t>(count));
        }
    }

    // Its exit code once it has ended (128 + the signal that killed it); nothing when it
    // does not end in time.
    std::optional<int> WaitForExit() {
        const auto deadline = Clock::now() + kPatience;
        while (!status_ && Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return status_;
    }

    std::optional<int> Stop(int signal = SIGTERM) {
        kill(pid_, signal);
        return WaitForExit();
    }

    static bool WaitReadable(int fd, Clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched{fd, POLLIN, 0};
        return left.count() > 0 && poll(&watched, 1, static_cast<int>(left.count())) == 1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

// The console's end of the line: the slave of the sim's pty, opened through the link.
class ConsoleEnd {
public:
    explicit ConsoleEnd(const fs::path& link) {
        fd_ = open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + link.string());
        termios raw{};
        tcgetattr(fd_, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd_, TCSANOW, &raw);
    }
    ~ConsoleEnd() { close(fd_); }

    void SetSpeed(speed_t speed) {
        termios settings{};
        tcgetattr(fd_, &settings);
        cfsetspeed(&settings, speed);
        tcsetattr(fd_, TCSANOW, &settings);
    }

    void Write(const Bytes& bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Up to count bytes, fewer when the time runs out first.
    Bytes Read(size_t count, Clock::duration patience = kPatience) {
        const auto deadline = Clock::now() + patience;
        Bytes received;
        while (received.size() < count && SimProcess::WaitReadable(fd_, deadline)) {
            uint8_t chunk[65536];
            const ssize_t got = read(fd_, chunk, std::min(sizeof chunk, count - received.size()));
            if (got <= 0)
                break;
            received.insert(received.end(), chunk, chunk + got);
        }
        return received;
    }

private:
    int fd_ = -1;
};

class SimTest : public testing::Test {
protected:
    // Starts the sim on link_ and waits for its ready line.
    std::unique_ptr<SimProcess> StartSim(std::vector<std::string> args) {
        args.insert(args.begin(), {"--link", link_.string()});
        auto sim = std::make_unique<SimProcess>(args);
        ready_ = sim->ReadLine();
        EXPECT_TRUE(ready_) << "no ready line";
        return sim;
    }

    TempFolder scratch_;
    const fs::path folder_ = scratch_.path();
    const fs::path link_ = folder_ / "line";
    std::optional<std::string> ready_;
};

}  // namespace sim_test
