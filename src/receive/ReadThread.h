// The reader thread: reads the port while its owner's reading switch is on, taking bytes as they
// arrive, and leaves them with the owner's hand-over for the window; ends when the owner stops
// it.
#pragma once

#include <QThread>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RetryPause.h"

class TCommPort;

// The reader's read: the bytes that arrive within its time-out, at most `most` of them, the first
// waited for, then all that the driver already holds; a read that ends early keeps what it read.
std::vector<uint8_t> ReadArrivedBytes(TCommPort& port, size_t most);
// Appends the bytes the driver already holds, at most `most` of them, without waiting for more.
void AppendWaitingBytes(TCommPort& port, std::vector<uint8_t>& bytes, size_t most);

class TReadThread : public QThread {
public:
    // What the reader reads for: the owner of the port, the reading switch and the hand-over.
    class Owner {
    public:
        // How many bytes the reader may read, once reading is on and the window has room for
        // them; 0 once the reader is to stop.
        virtual size_t WaitForReaderTurn() = 0;
        // Reads the bytes that arrive within the reader's time-out, at most `room` of them (the
        // first waited for, then all that is waiting; none when reading is off), and leaves them
        // to the window, which shows them on the GUI thread with those that come before its next
        // frame.
        virtual void ReadBatch(size_t room) = 0;
        // The reader's pause after a failed read; false, as soon as it happens, once it is to
        // stop.
        virtual bool PauseReader(std::chrono::milliseconds pause) = 0;

    protected:
        ~Owner() = default;
    };

    explicit TReadThread(Owner& owner);

protected:
    void run() override;

private:
    Owner& owner_;
    RetryPause retryPause_;
};
