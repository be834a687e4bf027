// A mutex that lets the threads waiting for it in in the order they came. A thread that unlocks
// and locks again at once (the reader, going from one timed read to the next) queues behind a
// thread already waiting (a send, a status-bar update on the GUI thread), so neither waits for
// longer than the other's one turn. A plain mutex gives no such promise: the unlocking thread
// usually takes it again before the woken one runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class FairMutex {
public:
    void lock() {
        std::unique_lock guard(mutex_);
        const uint64_t ticket = nextTicket_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }

    void unlock() {
        {
            std::lock_guard guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    uint64_t nextTicket_ = 0;
    uint64_t serving_ = 0;
};
