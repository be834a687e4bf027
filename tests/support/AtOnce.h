// Two threads that start the same action at the same moment: for the races between the reader
// thread and the GUI thread over one port.
#pragma once

#include <functional>
#include <latch>
#include <thread>

// Returns when both have finished.
inline void RunTwiceAtOnce(const std::function<void()>& action) {
    std::latch start(2);
    auto run = [&] {
        start.arrive_and_wait();
        action();
    };
    std::thread first(run);
    std::thread second(run);
    first.join();
    second.join();
}
