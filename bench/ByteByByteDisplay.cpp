/*
 * A reader thread takes single bytes from the port and waits until each is shown before reading
 * the next, so the display sets the pace of the reading.
 */
#include "ByteByByteDisplay.h"

#include <QPlainTextEdit>
#include <QString>
#include <chrono>

#include "CommPorts.h"
#include "LogFile.h"

namespace {

constexpr uint32_t kReadTimeoutMs = 10;
constexpr qsizetype kCapLength = 5000;
constexpr qsizetype kCapCut = 100;

void AppendEntry(QPlainTextEdit* pane, const QString& entry) {
    pane->setPlainText(pane->toPlainText() + entry);
    const QString text = pane->toPlainText();
    // A full pane of 5000 characters plus a decimal entry of 4 makes 5004, cut to 4904.
    if (text.size() > kCapLength)
        pane->setPlainText(text.mid(kCapCut));
}

}  // namespace

ByteByByteDisplay::ByteByByteDisplay(TCommPort& port, QPlainTextEdit* decimalPane,
                                     QPlainTextEdit* lowerPane, std::string logFile)
    : port_(port), decimalPane_(decimalPane), lowerPane_(lowerPane), logFile_(std::move(logFile)) {}

ByteByByteDisplay::~ByteByByteDisplay() {
    Stop();
}

void ByteByByteDisplay::Start() {
    reader_ = std::thread([this] { Read(); });
}

void ByteByByteDisplay::Stop() {
    stop_ = true;
    // Must precede the join: if Stop runs on the GUI thread while the reader waits for that thread
    // to show a byte, the join would never return.
    handOver_.Cancel();
    // False after an earlier Stop, so the destructor can call it again.
    if (reader_.joinable())
        reader_.join();
}

void ByteByByteDisplay::Read() {
    while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        try {
            uint8_t value = 0;
            if (port_.ReadWithTimeout(&value, 1, kReadTimeoutMs, true))
                handOver_.Run([this, value] { ShowByte(value); });
        } catch (...) {
            // As in the program, the reader drops its failures.
        }
    }
}

void ByteByByteDisplay::ShowByte(uint8_t value) {
    AppendEntry(decimalPane_, QString::asprintf("%03d ", value));
    // The benchmark's probe reads the log's size when the lower pane changes, so the record has to
    // be written first.
    WriteLog(logFile_, ReceiveRecord(&value, 1));
    AppendEntry(lowerPane_, QString::asprintf("%02X ", value));
}
