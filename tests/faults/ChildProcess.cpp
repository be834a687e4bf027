/*
 * Starts a program with posix_spawn and talks to it over two pipes, reading its output line by
 * line against a deadline. The process number and both pipe ends are set to -1 once released, so
 * closing, killing and waiting can follow one another in any order, and the destructor can repeat
 * them.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace {

void ClosePipe(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child held the writing
    // end of its own input, it would never see that input end.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    if (failed != 0) {
        pid_ = -1;
        throw std::runtime_error("posix_spawn " + arguments.at(0));
    }
}

ChildProcess::~ChildProcess() {
    Kill();
    ClosePipe(input_);
    ClosePipe(output_);
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // One read can bring several lines, so what is already held is searched before polling.
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // Rounded up, so that a last fraction of a millisecond still waits instead of counting as
        // time out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{output_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char chunk[256];
        const ssize_t got = ::read(output_, chunk, sizeof chunk);
        if (got <= 0)
            return {};
        pending_.append(chunk, static_cast<size_t>(got));
    }
}

int ChildProcess::CloseInputAndWait() {
    ClosePipe(input_);
    return Wait();
}

void ChildProcess::Kill() {
    if (pid_ >= 0)
        ::kill(pid_, SIGKILL);
    // Waiting after the kill collects the child, so no zombie stays behind.
    Wait();
}

int ChildProcess::Wait() {
    if (pid_ < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
