// The reader thread: polls the port while the console's reading switch is on
// and hands every batch of received bytes to the console on the GUI thread.
#pragma once

#include <QThread>

#include "RetryPause.h"

class TVarloForm;

class TReadThread : public QThread {
public:
    explicit TReadThread(TVarloForm& form);

protected:
    void run() override;

private:
    // Sleeps in small steps so that a terminate request ends the wait early.
    void PauseUnlessTerminated(int milliseconds);

    TVarloForm& form_;
    RetryPause retryPause_;
};
