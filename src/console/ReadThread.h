// The reader thread: polls the port while the session's reading switch is on
// and hands every batch of received bytes to the console on the GUI thread.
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
    // Sleeps in small steps so that a terminate request ends the wait early.
    void PauseUnlessTerminated(int milliseconds);

    ConsoleSession& session_;
    RetryPause retryPause_;
};
