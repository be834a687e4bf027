#include "HandOver.h"

#include <QCoreApplication>
#include <QObject>
#include <utility>

// Lives on the hand-over's thread; each of its events serves one call.
class HandOver::Receiver : public QObject {
public:
    explicit Receiver(HandOver& owner) : owner_(owner) {}

    bool event(QEvent* event) override {
        if (event->type() != owner_.serveEvent_)
            return QObject::event(event);
        owner_.Serve();
        return true;
    }

private:
    HandOver& owner_;
};

HandOver::HandOver()
    : serveEvent_(static_cast<QEvent::Type>(QEvent::registerEventType())),
      receiver_(std::make_unique<Receiver>(*this)) {}

// Deleting the receiver drops a wake-up still queued for it.
HandOver::~HandOver() = default;

bool HandOver::Run(std::function<void()> call) {
    std::unique_lock lock(mutex_);
    if (cancelled_)
        return false;
    pending_ = std::move(call);
    const uint64_t ticket = ++posted_;
    lock.unlock();
    QCoreApplication::postEvent(receiver_.get(), new QEvent(serveEvent_));
    lock.lock();
    served_.wait(lock, [&] { return done_ >= ticket || cancelled_; });
    return done_ >= ticket;
}

void HandOver::Serve() {
    std::function<void()> call;
    {
        std::lock_guard lock(mutex_);
        call = std::exchange(pending_, nullptr);
    }
    if (call) {
        try {
            call();
        } catch (...) {
            // The reader drops every failure of a display; none may cross the event loop.
        }
    }
    std::lock_guard lock(mutex_);
    ++done_;
    served_.notify_all();
}

void HandOver::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    served_.notify_all();
}
