// The synchronous hand-over of the byte-by-byte baseline, from its reader thread to the GUI
// thread: the reader leaves a call with the hand-over and waits until the GUI thread's event
// loop has run it. Unlike a blocking queued connection, the wait can be cancelled, so a
// stopping baseline never leaves its reader waiting for a call that will no longer be served.
//
// The call itself passes between the threads under the hand-over's own lock; the event that
// wakes the GUI thread carries nothing. So everything the call holds is seen by the GUI thread
// through a lock every thread checker sees, not only through the event queue's internal one.
#pragma once

#include <QEvent>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class HandOver {
public:
    // Calls are run on the thread that creates the hand-over, which must run
    // an event loop.
    HandOver();
    ~HandOver();
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // Runs `call` on the hand-over's thread and waits until it has run.
    // Returns false, without waiting, once Cancel has been called; a call
    // left before the cancel may still run later. Exceptions leaving `call`
    // are dropped on the GUI thread. One caller at a time.
    bool Run(std::function<void()> call);

    // Releases a waiting reader and refuses every later hand-over.
    void Cancel();

private:
    class Receiver;

    // Runs the call left by Run, on the hand-over's thread.
    void Serve();

    const QEvent::Type serveEvent_;
    std::unique_ptr<Receiver> receiver_;
    std::mutex mutex_;
    std::condition_variable served_;
    std::function<void()> pending_;
    uint64_t posted_ = 0;
    uint64_t done_ = 0;
    bool cancelled_ = false;
};
