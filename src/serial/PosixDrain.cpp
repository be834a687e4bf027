#include "PosixDrain.h"

#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRepeat = std::chrono::milliseconds(50);

int DrainSignal() {
    return SIGRTMIN + 2;
}

void Interrupted(int) {}

// Without SA_RESTART, so that the signal ends the wait with EINTR.
void InstallHandlerOnce() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = Interrupted;
        sigemptyset(&action.sa_mask);
        sigaction(DrainSignal(), &action, nullptr);
    });
}

timespec TimespecOf(Clock::duration duration) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    return timespec{static_cast<time_t>(nanos / 1'000'000'000),
                    static_cast<long>(nanos % 1'000'000'000)};
}

// A timer that signals the calling thread, deleted with the object.
class ThreadAlarm {
public:
    explicit ThreadAlarm(Clock::duration after) {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = DrainSignal();
        event._sigev_un._tid =
            gettid();  // sigev_notify_thread_id, which this C library does not name
        armed_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
        if (!armed_)
            return;
        itimerspec when{};
        when.it_value = TimespecOf(std::max<Clock::duration>(after, std::chrono::nanoseconds(1)));
        when.it_interval = TimespecOf(kRepeat);
        timer_settime(timer_, 0, &when, nullptr);
    }
    ~ThreadAlarm() {
        if (armed_)
            timer_delete(timer_);
    }
    ThreadAlarm(const ThreadAlarm&) = delete;
    ThreadAlarm& operator=(const ThreadAlarm&) = delete;

    bool Armed() const { return armed_; }

private:
    timer_t timer_{};
    bool armed_ = false;
};

}  // namespace

bool DrainBefore(int fd, Clock::time_point deadline) {
    InstallHandlerOnce();
    const ThreadAlarm alarm(deadline - Clock::now());
    if (!alarm.Armed())
        return false;
    while (tcdrain(fd) != 0) {
        if (errno != EINTR)
            return false;
        if (Clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
    }
    return true;
}
