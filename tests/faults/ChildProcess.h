// A helper program run as a process of its own, with a pipe to its standard input and one from
// its standard output, so a test can play a second copy of the program against the first.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line the child prints, without its line end; empty when none comes in time.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Closes the child's standard input and waits for its exit code.
    int CloseInputAndWait();
    // Kills the child at once, wherever it is.
    void Kill();

private:
    int Wait();

    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};
