/*
 * Queues a call on another thread's event loop and blocks the caller until it has run or Cancel
 * releases the wait.
 */
#include "HandOver.h"

#include <QMetaObject>
#include <QObject>
#include <memory>

bool HandOver::Run(QObject* context, std::function<void()> call) {
    // Shared with the queued call, which may set it after a cancelled Run has returned.
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard lock(mutex_);
        if (cancelled_)
            return false;
    }
    QMetaObject::invokeMethod(
        context,
        [this, done, call = std::move(call)] {
            try {
                call();
            } catch (...) {
                // The reader drops every failure of a display; none may cross the event loop.
            }
            // Taken only after the call, so the call itself can use Cancel without deadlock.
            std::lock_guard lock(mutex_);
            *done = true;
            served_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    served_.wait(lock, [&] { return *done || cancelled_; });
    return *done;
}

void HandOver::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    served_.notify_all();
}
