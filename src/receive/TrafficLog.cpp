#include "TrafficLog.h"

#include <utility>

#include "LogFile.h"

TrafficLog::TrafficLog(std::string fileName, std::function<bool()> enabled)
    : fileName_(std::move(fileName)), enabled_(std::move(enabled)) {}

void TrafficLog::Sent(const uint8_t* bytes, size_t count) const {
    if (enabled_())
        WriteLog(fileName_, SendRecord(bytes, count));
}

void TrafficLog::Received(const uint8_t* bytes, size_t count) const {
    if (enabled_())
        WriteLog(fileName_, ReceiveRecord(bytes, count));
}
