#include "ReceiveHandOver.h"

#include <QCoreApplication>
#include <QObject>

// Lives on the GUI thread; each of its events says that bytes are waiting to be shown.
class ReceiveHandOver::Receiver : public QObject {
public:
    explicit Receiver(ReceiveHandOver& owner) : owner_(owner) {}

    bool event(QEvent* event) override {
        if (event->type() != owner_.arrivedEvent_)
            return QObject::event(event);
        owner_.BytesArrived();
        return true;
    }

private:
    ReceiveHandOver& owner_;
};

ReceiveHandOver::ReceiveHandOver(Show show, std::unique_ptr<FrameClock> clock, size_t capacity)
    : show_(std::move(show)),
      clock_(std::move(clock)),
      capacity_(capacity),
      arrivedEvent_(static_cast<QEvent::Type>(QEvent::registerEventType())),
      receiver_(std::make_unique<Receiver>(*this)) {}

// Deleting the receiver drops a wake-up still queued for it.
ReceiveHandOver::~ReceiveHandOver() = default;

size_t ReceiveHandOver::WaitForRoom() {
    std::unique_lock lock(mutex_);
    const auto roomOrCancel = [this] { return gathered_.size() < capacity_ || cancelled_; };
    if (!roomOrCancel()) {
        // Counted under the lock that the wait lets go of: whoever sees the count sees a reader
        // that is waiting, not one about to.
        ++waitingReaders_;
        room_.wait(lock, roomOrCancel);
        --waitingReaders_;
    }
    return cancelled_ ? 0 : capacity_ - gathered_.size();
}

void ReceiveHandOver::Leave(const std::vector<uint8_t>& bytes) {
    if (bytes.empty())
        return;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_)
            return;
        // Bytes that find others waiting join their batch, whose wake-up is already on its way.
        first = gathered_.empty();
        gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
    }
    if (first)
        QCoreApplication::postEvent(receiver_.get(), new QEvent(arrivedEvent_));
}

bool ReceiveHandOver::ReaderWaits() const {
    std::lock_guard lock(mutex_);
    return waitingReaders_ > 0;
}

std::vector<uint8_t> ReceiveHandOver::TakeGathered() {
    std::vector<uint8_t> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(gathered_);
    }
    room_.notify_all();
    return batch;
}

void ReceiveHandOver::ShowAtOnce(const std::vector<uint8_t>& bytes) {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_)
            return;
    }
    Display(bytes);
}

void ReceiveHandOver::Cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        gathered_.clear();
    }
    room_.notify_all();
}

void ReceiveHandOver::BytesArrived() {
    const FrameClock::Clock::time_point now = clock_->Now();
    if (!nextFrame_ || now >= *nextFrame_) {
        // The window has been idle for a frame: the bytes show at once, and frames count anew.
        ShowGathered(now + kFrame);
        return;
    }
    clock_->RunAfter(*nextFrame_ - now, [this] { FrameBegins(); });
}

// A frame that the event loop begins late does not put the frames after it later: while bytes
// keep coming, the window shows them at the steady pace of a screen's frames, one batch in each.
// Only a frame begun later than the next one was due counts anew from now.
void ReceiveHandOver::FrameBegins() {
    const FrameClock::Clock::time_point now = clock_->Now();
    const FrameClock::Clock::time_point followingFrame = *nextFrame_ + kFrame;
    ShowGathered(followingFrame > now ? followingFrame : now + kFrame);
}

void ReceiveHandOver::ShowGathered(FrameClock::Clock::time_point nextFrame) {
    const std::vector<uint8_t> batch = TakeGathered();
    if (batch.empty())
        return;  // cancelled meanwhile, or a send has shown the bytes already
    nextFrame_ = nextFrame;
    Display(batch);
}

void ReceiveHandOver::Display(const std::vector<uint8_t>& batch) const {
    if (batch.empty())
        return;
    try {
        show_(batch);
    } catch (...) {
        // The reader drops every failure of a display; none may cross the event loop.
    }
}
