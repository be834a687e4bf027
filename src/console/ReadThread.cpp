#include "ReadThread.h"

#include "ConsoleSession.h"

TReadThread::TReadThread(ConsoleSession& session) : session_(session) {}

// No pause between reads: each read waits for the line itself, up to the reader's time-out, so
// a byte is taken as soon as it arrives; how often the window shows what was read is the
// hand-over's concern.
void TReadThread::run() {
    for (size_t room = session_.WaitForReaderTurn(); room > 0;
         room = session_.WaitForReaderTurn()) {
        try {
            std::vector<uint8_t> batch = session_.ReadBatch(room);
            retryPause_.Reset();
            session_.HandOverBatch(batch);
        } catch (...) {
            // Failures of the reader are never shown; the port is tried again later, less often
            // while it stays refused: an unplugged adapter or a port another program holds must
            // not keep a core busy.
            if (!session_.PauseReader(std::chrono::milliseconds(retryPause_.NextMs())))
                return;
        }
    }
}
