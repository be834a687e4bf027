/*
 * Runs the timed writing on its own thread and afterwards derives lateness and the expected log
 * from the marks it left. The marks are appended without a lock, so they may be read only once the
 * thread has finished or been joined.
 */
#include "StreamWriter.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "LogFile.h"
#include "PacedStream.h"
#include "StreamPayload.h"

static_assert(std::is_same_v<BenchClock, PacedStream::Clock>);

namespace {

// Flat out, the writer rechecks the time at least this often while the line is full.
constexpr std::chrono::milliseconds kLineWait{10};

}  // namespace

StreamWriter::StreamWriter(int masterFd, unsigned bytesPerSecond, std::chrono::seconds length)
    : master_(masterFd), rate_(bytesPerSecond), length_(length) {}

StreamWriter::~StreamWriter() {
    // Destroying a joinable std::thread ends the program, so this waits out the rest of the
    // stream.
    Join();
}

void StreamWriter::Start() {
    thread_ = std::thread([this] { Run(); });
}

void StreamWriter::Join() {
    if (thread_.joinable())
        thread_.join();
}

void StreamWriter::Run() {
    const sched_param priority{sched_get_priority_min(SCHED_FIFO)};
    realTime_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    const auto cpuAtStart = ThreadCpuTime();
    PacedStream stream(rate_, length_);
    const auto start = BenchClock::now();
    stream.Start(start);
    marks_.push_back({start, 0, 0});
    while (!stream.Finished()) {
        const auto now = BenchClock::now();
        stream.Pump(master_, now);
        // An attempt that neither wrote nor lost anything leaves no mark.
        if (stream.Written() != marks_.back().written || stream.Lost() != marks_.back().lost)
            marks_.push_back({now, stream.Written(), stream.Lost()});
        const auto idle = stream.Idle(BenchClock::now());
        if (stream.WaitsForLine()) {
            pollfd line{master_, POLLOUT, 0};
            // Rounded up, because a wait of 0.3 ms cut to 0 would make poll spin.
            const auto wait = std::min<BenchClock::duration>(idle.value_or(kLineWait), kLineWait);
            poll(&line, 1,
                 static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        } else if (idle) {
            std::this_thread::sleep_for(*idle);
        }
    }
    end_ = BenchClock::now();
    cpuTime_ = ThreadCpuTime() - cpuAtStart;
    // Set last, so whoever sees it true also sees the final marks and times.
    finished_ = true;
}

std::chrono::nanoseconds StreamWriter::MaxLateness() const {
    // Without a rate no byte has a due time, and the division below would be by zero.
    if (rate_ == 0)
        return {};
    std::chrono::nanoseconds worst{};
    for (size_t i = 1; i < marks_.size(); ++i) {
        // Lost bytes used up their time on the line too, so they count: at 1000 bytes/s, 90
        // written and 10 lost make the next byte due at 100 ms.
        const uint64_t position = marks_[i - 1].written + marks_[i - 1].lost;
        const auto due = StartTime() + std::chrono::nanoseconds(position * 1'000'000'000 / rate_);
        worst = std::max(worst, std::chrono::nanoseconds(marks_[i].time - due));
    }
    return worst;
}

std::string StreamWriter::ExpectedLog() const {
    std::string log;
    log.reserve(Written() * 3);
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i < marks_.size(); ++i) {
        // Each write takes the bytes from where the stream stood; the ones it could not take
        // are lost after it.
        const Mark& before = marks_[i - 1];
        // With 100 written and 4 lost before, a write of 10 carries stream bytes 104 to 113.
        const uint64_t position = before.written + before.lost;
        const uint64_t count = marks_[i].written - before.written;
        bytes.resize(count);
        for (uint64_t k = 0; k < count; ++k)
            bytes[k] = StreamByte(position + k);
        log += ReceiveRecord(bytes.data(), bytes.size());
    }
    return log;
}
