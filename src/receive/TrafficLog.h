// The traffic log as the console writes it: a send record after each write that went out on the
// line, a receive record for each batch of received bytes, both only while logging is on. Beside
// it, while tracing is on, the trace: the same traffic a line per send and per batch, stamped
// with the time, and a line record wherever the port or its speed is not the last one traced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "TraceRecord.h"

class TrafficLog {
public:
    // The port the bytes cross and its speed, as the trace names them.
    struct Line {
        std::string portName;
        uint32_t baudRate = 0;

        friend bool operator==(const Line&, const Line&) = default;
    };

    struct Files {
        std::string log;
        std::string trace;
    };

    // `logging` is asked at each record: the console's "Писать Log" box. `line` is asked at
    // each traced send.
    TrafficLog(Files files, std::function<bool()> logging, std::function<Line()> line);

    // "\n\rsend 148,0\n\r". Called once the port has taken the bytes and no longer holds its
    // lock: the log may wait for another copy's lock of the file, and the reader must not.
    void Sent(const uint8_t* bytes, size_t count);
    // "BF 0A ".
    void Received(const uint8_t* bytes, size_t count);

    // Off from the start; a trace switched on again goes on in the same file.
    void SetTracing(bool on);
    bool Tracing() const { return tracing_; }

private:
    void Trace(TraceEvent event, const uint8_t* bytes, size_t count);

    std::string logFile_;
    std::function<bool()> logging_;
    std::function<Line()> line_;
    TraceWriter trace_;
    bool tracing_ = false;
    std::optional<Line> lineTraced_;  // none since tracing was switched on
};
