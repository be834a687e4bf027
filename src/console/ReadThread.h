// The reader thread: reads the port while the session's reading switch is on, taking bytes as
// they arrive, and leaves them with the session's hand-over for the window; ends when the
// session stops it.
#pragma once

#include <QThread>

#include "RetryPause.h"

class ConsoleSession;

class TReadThread : public QThread {
public:
    explicit TReadThread(ConsoleSession& session);

protected:
    void run() override;

private:
    ConsoleSession& session_;
    RetryPause retryPause_;
};
