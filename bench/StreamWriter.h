// The far end of the benchmark line, in-process: a thread that writes the sim's sequence-numbered
// payload to a non-blocking pty master through the sim's PacedStream (a byte the pty cannot take
// when it is due is lost, as on a UART), and marks after every write how much had been written
// and lost by then, so that every received byte can be traced back to the moment it was written.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

class StreamWriter {
public:
    struct Mark {
        BenchClock::time_point time;  // just before the write
        uint64_t written = 0;         // bytes written up to and including this write
        uint64_t lost = 0;            // bytes lost up to this write
    };

    // A rate of 0 writes as fast as the line takes the bytes.
    StreamWriter(int masterFd, unsigned bytesPerSecond, std::chrono::seconds length);

    // A line brings its bytes whatever the load of the receiving computer; the writer thread
    // stands for it, so it asks for real-time scheduling. Returns whether it got it.
    bool RealTime() const { return realTime_; }
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    void Start();
    bool Finished() const { return finished_; }
    void Join();

    // After Join: the marks in time order, the first at the start with nothing written.
    const std::vector<Mark>& Marks() const { return marks_; }
    uint64_t Written() const { return marks_.back().written; }
    uint64_t Lost() const { return marks_.back().lost; }
    BenchClock::time_point StartTime() const { return marks_.front().time; }
    BenchClock::time_point EndTime() const { return end_; }
    // How late the writer was at worst against the bytes' due times; a late writer writes a
    // burst that a line would have spread out, and that may overflow the pty by itself.
    std::chrono::nanoseconds MaxLateness() const;
    // The CPU time of the writing thread, which the console's share leaves out.
    std::chrono::nanoseconds CpuTime() const { return cpuTime_; }
    // The log the console should have written: one receive record per byte that went onto the
    // line, in order, the lost ones left out.
    std::string ExpectedLog() const;

private:
    void Run();

    int master_;
    unsigned rate_;
    std::chrono::seconds length_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::vector<Mark> marks_;
    BenchClock::time_point end_;
    std::chrono::nanoseconds cpuTime_{0};
    std::atomic<bool> realTime_{false};
};
