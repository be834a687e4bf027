#include "ReadThread.h"

#include <chrono>
#include <thread>

#include "ConsoleSession.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every display redraws what the panes show, however few bytes it adds. So
// while bytes keep coming a turn lasts at least about a frame of the screen:
// the panes change no more often than the screen can show it, and what
// arrives meanwhile waits in the driver's queue to come as one batch.
constexpr auto kBusyTurn = std::chrono::milliseconds(16);

}  // namespace

TReadThread::TReadThread(ConsoleSession& session) : session_(session) {}

void TReadThread::run() {
    while (!isInterruptionRequested()) {
        const Clock::time_point turnStart = Clock::now();
        QThread::msleep(1);
        try {
            std::vector<uint8_t> batch = session_.ReadBatch();
            retryPause_.Reset();
            if (!batch.empty()) {
                session_.HandOverBatch(std::move(batch));
                std::this_thread::sleep_until(turnStart + kBusyTurn);
            }
        } catch (...) {
            // Failures of the reader are never shown; the port is tried again later, less often
            // while it stays refused: an unplugged adapter or a port another program holds must
            // not keep a core busy.
            PauseUnlessTerminated(retryPause_.NextMs());
        }
    }
}

void TReadThread::PauseUnlessTerminated(int milliseconds) {
    for (int waited = 0; waited < milliseconds && !isInterruptionRequested(); waited += 10) {
        QThread::msleep(10);
    }
}
