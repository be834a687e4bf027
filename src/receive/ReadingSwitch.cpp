#include "ReadingSwitch.h"

void ReadingSwitch::Set(bool on) {
    {
        // Under the lock, so a reader between its look at the switch and its wait still wakes.
        std::lock_guard lock(mutex_);
        on_ = on;
    }
    changed_.notify_all();
}

void ReadingSwitch::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

bool ReadingSwitch::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool ReadingSwitch::WaitUntilOn() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return on_ || stopped_; });
    return !stopped_;
}

bool ReadingSwitch::PauseUnlessStopped(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, pause, [this] { return stopped_; });
}
