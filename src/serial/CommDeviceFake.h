// A device for tests only: records every call with its arguments and plays scripted results
// (failing opens, refused settings, short reads and writes, line errors, hang-ups, waiting
// bytes, the reported DCB, slowness). Not thread-safe: the port object's lock serialises calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CommDevice.h"

class CommDeviceFake : public CommDevice {
public:
    // What one ReadFile meets.
    struct ReadScript {
        std::vector<uint8_t> bytes;  // what arrives, at most the count asked for
        uint32_t lastError = comm::ERROR_COUNTER_TIMEOUT;  // left when fewer bytes arrive
        uint32_t lineErrors = 0;                           // CE_ flags for the next ClearCommError
        bool hangUp = false;                               // the read ends on a hang-up
    };

    static constexpr uint32_t kInvalidHandleError = 6;  // ERROR_INVALID_HANDLE

    // The script.
    uint32_t openError = 0;                // CreateFile fails with this code when not 0
    uint32_t setStateError = 0;            // SetCommState fails with this code when not 0
    uint32_t setTimeoutsError = 0;         // SetCommTimeouts fails with this code when not 0
    CommDcb reportedDcb;                   // what GetCommState answers
    std::deque<ReadScript> reads;          // one per ReadFile; with none left nothing arrives
    std::optional<uint32_t> writeAccepts;  // bytes a WriteFile takes at most; all when empty
    uint32_t writeError = 0;               // left by a short write
    bool writeHangUp = false;              // a short write ends on a hang-up
    uint32_t flushError = 0;               // FlushFileBuffers fails with this code when not 0
    uint32_t bytesWaiting = 0;             // the receive queue, also ClearCommError's cbInQue
    std::string messageText = "Fake system text.\r\n";  // FormatMessage's answer to any code
    std::chrono::milliseconds slowness{0};  // how long each CreateFile and ReadFile takes

    // The record: every call as "Name(arguments)", handles in decimal, plus what was set and
    // written.
    std::vector<std::string> calls;
    std::vector<CommDcb> setStates;
    std::vector<CommTimeouts> setTimeouts;
    std::vector<uint8_t> written;

    // Handles opened and not closed yet.
    size_t OpenHandleCount() const { return open_.size(); }
    CommHandle LastHandle() const { return lastHandle_; }
    void ClearRecord();

    CommHandle CreateFile(const std::string& path) override;
    bool CloseHandle(CommHandle handle) override;
    bool GetCommState(CommHandle handle, CommDcb& dcb) override;
    bool SetCommState(CommHandle handle, const CommDcb& dcb) override;
    bool SetCommTimeouts(CommHandle handle, const CommTimeouts& timeouts) override;
    bool ClearCommError(CommHandle handle, uint32_t& errors, CommStat& stat) override;
    bool ClearCommBreak(CommHandle handle) override;
    bool PurgeComm(CommHandle handle, uint32_t flags) override;
    bool ReadFile(CommHandle handle, void* buffer, uint32_t count, uint32_t& read) override;
    bool WriteFile(CommHandle handle, const void* buffer, uint32_t count,
                   uint32_t& written) override;
    bool FlushFileBuffers(CommHandle handle) override;
    uint32_t GetLastError() override;
    std::string FormatMessage(uint32_t code) override;
    uint32_t BytesWaiting(CommHandle handle) override;
    bool HungUp(CommHandle handle) override;

private:
    void Record(const std::string& name, const std::string& arguments);
    bool Known(CommHandle handle);
    bool Fail(uint32_t code);

    std::set<CommHandle> open_;
    CommHandle lastHandle_ = comm::INVALID_HANDLE_VALUE;
    uint32_t lastError_ = 0;
    uint32_t pendingLineErrors_ = 0;
    bool hungUp_ = false;
};
