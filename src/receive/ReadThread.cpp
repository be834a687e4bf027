#include "ReadThread.h"

#include <algorithm>

#include "CommPorts.h"

namespace {

constexpr uint32_t kReaderTimeoutMs = 10;

}  // namespace

// A read that ends early (a hang-up, an unplugged adapter, a line error) keeps every byte it
// read: they came off the line and are the engineer's to see.
std::vector<uint8_t> ReadArrivedBytes(TCommPort& port, size_t most) {
    if (most == 0)
        return {};
    std::vector<uint8_t> batch(1);
    batch.resize(static_cast<size_t>(port.ReadArrived(batch.data(), 1, kReaderTimeoutMs)));
    if (!batch.empty())
        AppendWaitingBytes(port, batch, most - 1);
    return batch;
}

void AppendWaitingBytes(TCommPort& port, std::vector<uint8_t>& bytes, size_t most) {
    const size_t waiting = std::min(static_cast<size_t>(std::max(port.BytesWaiting(), 0)), most);
    if (waiting == 0)
        return;
    const size_t start = bytes.size();
    bytes.resize(start + waiting);
    // The bytes are already in the driver's queue, so this read returns at once.
    const int32_t read =
        port.ReadArrived(bytes.data() + start, static_cast<int32_t>(waiting), kReaderTimeoutMs);
    bytes.resize(start + static_cast<size_t>(read));
}

TReadThread::TReadThread(Owner& owner) : owner_(owner) {}

// No pause between reads: each read waits for the line itself, up to the reader's time-out, so
// a byte is taken as soon as it arrives; how often the window shows what was read is the
// hand-over's concern.
void TReadThread::run() {
    for (size_t room = owner_.WaitForReaderTurn(); room > 0; room = owner_.WaitForReaderTurn()) {
        try {
            owner_.ReadBatch(room);
            retryPause_.Reset();
        } catch (...) {
            // Failures of the reader are never shown; the port is tried again later, less often
            // while it stays refused: an unplugged adapter or a port another program holds must
            // not keep a core busy.
            if (!owner_.PauseReader(std::chrono::milliseconds(retryPause_.NextMs())))
                return;
        }
    }
}
