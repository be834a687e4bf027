// The processor time (user and system) of the whole process, or of the calling thread: what a
// piece of work cost, whatever else the machine was doing meanwhile. POSIX only.
#pragma once

#include <sys/resource.h>

#include <chrono>

inline std::chrono::nanoseconds CpuTimeOf(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto toNanos = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return toNanos(usage.ru_utime) + toNanos(usage.ru_stime);
}

inline std::chrono::nanoseconds ProcessCpuTime() {
    return CpuTimeOf(RUSAGE_SELF);
}

inline std::chrono::nanoseconds ThreadCpuTime() {
    return CpuTimeOf(RUSAGE_THREAD);
}
