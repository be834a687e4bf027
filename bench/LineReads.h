// When the console took each byte off its line. receive_bench links the program's code with the
// system's read() wrapped (-Wl,--wrap=read): every read of that code passes here, and those on
// the watched line are noted with the time they returned and how many bytes had been taken by
// then. Compared with the writer's marks, that is how long each byte lay unread in the driver's
// queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace line_reads {

struct Read {
    BenchClock::time_point time;
    uint64_t taken = 0;  // bytes read from the line up to and including this read
};

// Watches the descriptor this process has open on the device, counting from nothing read.
// Throws std::runtime_error when no descriptor leads there.
void Watch(const std::string& devicePath);
// Stops watching; returns the reads since Watch in the order they returned.
std::vector<Read> Stop();

}  // namespace line_reads
