// The synchronous hand-over from the reader thread to the GUI thread: the
// reader queues a call on the GUI thread's event loop and waits until it has
// run. Unlike a blocking queued connection, the wait can be cancelled, so a
// closing console never leaves the reader waiting for a call it will no
// longer serve.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

class QObject;

class HandOver {
public:
    // Runs `call` on the thread of `context` and waits until it has run.
    // Returns false, without waiting, once Cancel has been called; a call
    // queued before the cancel may still run later. Exceptions leaving `call`
    // are dropped on the GUI thread.
    bool Run(QObject* context, std::function<void()> call);

    // Releases a waiting reader and refuses every later hand-over.
    void Cancel();

private:
    std::mutex mutex_;
    std::condition_variable served_;
    bool cancelled_ = false;
};
