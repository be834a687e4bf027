// The traffic log as the console writes it: a send record after each write that went out on the
// line, a receive record for each batch of received bytes, both only while logging is on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TrafficLog {
public:
    // `enabled` is asked at each record: the console's "Писать Log" box.
    TrafficLog(std::string fileName, std::function<bool()> enabled);

    // "\n\rsend 148,0\n\r". Called once the port has taken the bytes and no longer holds its
    // lock: the log may wait for another copy's lock of the file, and the reader must not.
    void Sent(const uint8_t* bytes, size_t count) const;
    // "BF 0A ".
    void Received(const uint8_t* bytes, size_t count) const;

private:
    std::string fileName_;
    std::function<bool()> enabled_;
};
