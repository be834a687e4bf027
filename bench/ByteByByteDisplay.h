// The receive display byte by byte, kept as the benchmark's baseline: a reader thread that
// sleeps 1 ms, reads one byte with a 10 ms time-out and hands it to the GUI thread, waiting until
// it is shown there; the GUI thread reads each pane's whole text, appends the byte's entry,
// writes the whole text back, reads it again for the cap (5000 characters, the first 100 cut),
// and appends one receive record to the log before the lower pane's entry. The panes are the
// console's own widgets; the lower pane shows "HEX" and no shifting window is set, as the
// benchmark runs the console.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "HandOver.h"

class QPlainTextEdit;
class TCommPort;

class ByteByByteDisplay {
public:
    ByteByByteDisplay(TCommPort& port, QPlainTextEdit* decimalPane, QPlainTextEdit* lowerPane,
                      std::string logFile);
    ~ByteByByteDisplay();
    ByteByByteDisplay(const ByteByByteDisplay&) = delete;
    ByteByByteDisplay& operator=(const ByteByByteDisplay&) = delete;

    void Start();
    // Ends the reader after its current turn, without waiting for a hand-over the GUI thread
    // will not serve.
    void Stop();

private:
    void Read();
    void ShowByte(uint8_t value);

    TCommPort& port_;
    QPlainTextEdit* decimalPane_;
    QPlainTextEdit* lowerPane_;
    std::string logFile_;
    HandOver handOver_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};
