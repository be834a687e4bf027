/*
 * Notes the successful reads of one watched descriptor while passing every read through unchanged.
 * Reads may come from another thread than Watch and Stop, so the list and its running total share
 * a lock; the descriptor is atomic, which spares other reads that lock.
 */
#include "LineReads.h"

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

extern "C" ssize_t __real_read(int fd, void* buffer, size_t count);

namespace {

std::atomic<int> watchedFd{-1};
std::mutex readsLock;
std::vector<line_reads::Read> reads;
uint64_t taken = 0;

void Note(ssize_t count) {
    // Taken before the lock, so waiting for it does not delay the noted time.
    const BenchClock::time_point now = BenchClock::now();
    std::lock_guard lock(readsLock);
    // Reads of 3 and then 5 bytes are noted as 3 and 8.
    taken += static_cast<uint64_t>(count);
    reads.push_back({now, taken});
}

int DescriptorOf(const std::string& devicePath) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With an error code, a link that cannot be read gives an empty path instead of an
        // exception.
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == devicePath)
            return std::stoi(entry.path().filename().string());
    }
    throw std::runtime_error("the console has no descriptor open on " + devicePath);
}

}  // namespace

extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t count) {
    const ssize_t got = __real_read(fd, buffer, count);
    if (got > 0 && fd == watchedFd.load(std::memory_order_relaxed))
        Note(got);
    return got;
}

namespace line_reads {

void Watch(const std::string& devicePath) {
    {
        std::lock_guard lock(readsLock);
        reads.clear();
        taken = 0;
    }
    watchedFd = DescriptorOf(devicePath);
}

std::vector<Read> Stop() {
    watchedFd = -1;
    std::lock_guard lock(readsLock);
    return std::exchange(reads, {});
}

}  // namespace line_reads
