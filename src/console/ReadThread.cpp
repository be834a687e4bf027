#include "ReadThread.h"

#include <chrono>
#include <thread>

#include "ConsoleSession.h"

namespace {

using Clock = std::chrono::steady_clock;

// A port that cannot be opened is tried again a few times a second, not on
// every turn: an unplugged adapter must not keep a core busy.
constexpr int kRetryPauseMs = 250;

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
            if (!batch.empty()) {
                session_.HandOverBatch(std::move(batch));
                std::this_thread::sleep_until(turnStart + kBusyTurn);
            }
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
