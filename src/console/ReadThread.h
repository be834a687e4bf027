// The reader thread: reads the port while the session's reading switch is on, taking bytes as
// they arrive, and leaves them with the session's hand-over for the window; ends when the
// session stops it.
#pragma once

#include <QThread>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RetryPause.h"

class ConsoleSession;
class TCommPort;

// The reader's read: the bytes that arrive within its time-out, at most `most` of them, the first
// waited for, then all that the driver already holds; a read that ends early keeps what it read.
std::vector<uint8_t> ReadArrivedBytes(TCommPort& port, size_t most);
// Appends the bytes the driver already holds, at most `most` of them, without waiting for more.
void AppendWaitingBytes(TCommPort& port, std::vector<uint8_t>& bytes, size_t most);

class TReadThread : public QThread {
public:
    explicit TReadThread(ConsoleSession& session);

protected:
    void run() override;

private:
    ConsoleSession& session_;
    RetryPause retryPause_;
};
