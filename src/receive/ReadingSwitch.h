// The reading switch and the reader's stop, as one thing the reader thread can wait on: while
// reading is off the reader sleeps until it is switched on again or told to stop, and a pause
// after a failed read ends as soon as the reader is told to stop. The switch itself is read
// without waiting by every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class ReadingSwitch {
public:
    void Set(bool on);
    bool On() const { return on_; }

    // The reader is to end; every wait below returns at once from now on.
    void Stop();
    bool Stopped() const;

    // Waits until reading is on; false once the reader is to stop.
    bool WaitUntilOn();
    // Waits for the given time; false, as soon as it happens, once the reader is to stop.
    bool PauseUnlessStopped(std::chrono::milliseconds pause);

private:
    std::atomic<bool> on_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};
