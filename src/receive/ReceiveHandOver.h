// The hand-over of received bytes from the reader thread to the GUI thread. The reader leaves
// what it read and goes back to the line at once, so bytes never wait in the driver's queue for
// the display; the GUI thread shows everything gathered since its last show as one batch, in the
// order read, at most once per frame of the screen, and at once when the window has been idle
// for a frame.
//
// What waits here is bounded: a reader that finds the hand-over holding its capacity waits until
// the GUI thread has taken the bytes, and what the line brings meanwhile waits in the driver's
// queue, as it would for a reader that is slow. Cancelling releases a waiting reader, refuses
// every later byte and shows nothing more, so a closing console never waits for the reader nor
// the reader for a GUI thread that will no longer serve it.
//
// A send shows what was gathered at once, outside the pace of the frames, so that the log records
// the replies that have reached the console before the command that follows them.
//
// The bytes pass between the threads under the hand-over's own lock; the event that wakes the
// GUI thread carries nothing.
#pragma once

#include <QEvent>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "FrameClock.h"

class ReceiveHandOver {
public:
    using Show = std::function<void(const std::vector<uint8_t>&)>;

    // A batch of this size takes the display a few milliseconds; at 92,160 bytes per second it
    // is seven tenths of a second of the line.
    static constexpr size_t kCapacity = 65536;
    // The panes redraw what they show at every batch, however few bytes it adds: more than one
    // batch per frame of a 60 Hz screen is work nobody sees.
    static constexpr std::chrono::milliseconds kFrame{16};

    // `show` runs on the thread that creates the hand-over, which must run an event loop, with
    // the frames of `clock`; a failure leaving it is dropped.
    ReceiveHandOver(Show show, std::unique_ptr<FrameClock> clock, size_t capacity = kCapacity);
    ~ReceiveHandOver();
    ReceiveHandOver(const ReceiveHandOver&) = delete;
    ReceiveHandOver& operator=(const ReceiveHandOver&) = delete;

    // Reader side. How many bytes the hand-over takes now, waiting while it takes none; 0 once
    // cancelled.
    size_t WaitForRoom();
    // Leaves bytes to be shown, no more than the room said; dropped once cancelled.
    void Leave(const std::vector<uint8_t>& bytes);
    // Whether the reader waits for room: the hand-over holds its capacity, which the window has
    // yet to take.
    bool ReaderWaits() const;

    // GUI thread. Takes every byte left and not yet shown, which the caller shows ahead of any
    // byte left later; empty once cancelled.
    std::vector<uint8_t> TakeGathered();
    // GUI thread. Shows the bytes at once, outside the pace of the frames; a failure is dropped
    // as for every batch, and nothing shows once cancelled.
    void ShowAtOnce(const std::vector<uint8_t>& bytes);

    // Any thread.
    void Cancel();

private:
    class Receiver;

    // GUI thread: the first bytes since the last show have been left.
    void BytesArrived();
    void FrameBegins();
    void ShowGathered(FrameClock::Clock::time_point nextFrame);
    void Display(const std::vector<uint8_t>& batch) const;

    const Show show_;
    const std::unique_ptr<FrameClock> clock_;
    const size_t capacity_;
    const QEvent::Type arrivedEvent_;
    std::unique_ptr<Receiver> receiver_;

    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::vector<uint8_t> gathered_;
    bool cancelled_ = false;
    int waitingReaders_ = 0;

    // GUI thread only: when the next batch may show, none before the first show.
    std::optional<FrameClock::Clock::time_point> nextFrame_;
};
