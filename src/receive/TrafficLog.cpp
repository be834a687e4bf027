#include "TrafficLog.h"

#include <chrono>
#include <utility>

#include "LogFile.h"

namespace {

TraceStamp Now() {
    return LocalStamp(std::chrono::system_clock::now());
}

}  // namespace

TrafficLog::TrafficLog(Files files, std::function<bool()> logging, std::function<Line()> line)
    : logFile_(std::move(files.log)),
      logging_(std::move(logging)),
      line_(std::move(line)),
      trace_(std::move(files.trace)) {}

void TrafficLog::Sent(const uint8_t* bytes, size_t count) {
    if (logging_())
        WriteLog(logFile_, SendRecord(bytes, count));
    if (!tracing_)
        return;
    // The speed may have changed since the last send (the settings dialog, each step of a
    // search): its line record comes first, so the trace says what the equipment heard.
    const Line line = line_();
    if (line != lineTraced_) {
        trace_.Line(line.portName, line.baudRate, Now(), TraceWriter::Clock::now());
        lineTraced_ = line;
    }
    Trace(TraceEvent::Sent, bytes, count);
}

void TrafficLog::Received(const uint8_t* bytes, size_t count) {
    if (logging_())
        WriteLog(logFile_, ReceiveRecord(bytes, count));
    if (tracing_)
        Trace(TraceEvent::Received, bytes, count);
}

void TrafficLog::SetTracing(bool on) {
    tracing_ = on;
    lineTraced_.reset();
}

void TrafficLog::Trace(TraceEvent event, const uint8_t* bytes, size_t count) {
    trace_.Bytes(event, bytes, count, Now(), TraceWriter::Clock::now());
}
