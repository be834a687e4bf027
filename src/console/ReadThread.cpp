#include "ReadThread.h"

#include "VarloConsoleMain.h"

namespace {

// A port that cannot be opened is tried again a few times a second, not on
// every turn: an unplugged adapter must not keep a core busy.
constexpr int kRetryPauseMs = 250;

}  // namespace

TReadThread::TReadThread(TVarloForm& form) : form_(form) {}

void TReadThread::run() {
    while (!isInterruptionRequested()) {
        QThread::msleep(1);
        try {
            std::vector<uint8_t> batch = form_.ReadBatch();
            if (!batch.empty())
                form_.HandOverBatch(std::move(batch));
        } catch (...) {
            // Failures of the reader are never shown; the port is tried again later.
            PauseUnlessTerminated(kRetryPauseMs);
        }
    }
}

void TReadThread::PauseUnlessTerminated(int milliseconds) {
    for (int waited = 0; waited < milliseconds && !isInterruptionRequested(); waited += 10) {
        QThread::msleep(10);
    }
}
