/*
 * Plays a serial device from memory: results come from preset fields and a queue of scripted
 * reads, while calls, settings and written bytes are kept for inspection. Each device call is
 * recorded before its handle is checked, so a refused call appears in the record too. Opening adds
 * a handle to the open set and closing removes it; calls on any other handle fail. Failures leave
 * their code for GetLastError.
 */
#include "CommDeviceFake.h"

#include <algorithm>
#include <cstring>
#include <thread>

// Drops only what was recorded: open handles, scripted reads and preset errors stay, so a test can
// forget the opening calls and go on with the same port.
void CommDeviceFake::ClearRecord() {
    calls.clear();
    setStates.clear();
    setTimeouts.clear();
    written.clear();
}

CommHandle CommDeviceFake::CreateFile(const std::string& path) {
    Record("CreateFile", path);
    std::this_thread::sleep_for(slowness);
    if (openError != 0) {
        Fail(openError);
        return comm::INVALID_HANDLE_VALUE;
    }
    // A new number at each opening, so a test sees which opening a call belongs to.
    lastHandle_ = lastHandle_ < 0 ? 1 : lastHandle_ + 1;
    open_.insert(lastHandle_);
    // One hang-up flag serves all handles, so a new opening must clear what an earlier one left.
    hungUp_ = false;
    return lastHandle_;
}

bool CommDeviceFake::CloseHandle(CommHandle handle) {
    Record("CloseHandle", std::to_string(handle));
    // A second close of the same handle erases nothing and so fails.
    return open_.erase(handle) == 1 || Fail(kInvalidHandleError);
}

bool CommDeviceFake::GetCommState(CommHandle handle, CommDcb& dcb) {
    Record("GetCommState", std::to_string(handle));
    if (!Known(handle))
        return false;
    dcb = reportedDcb;
    return true;
}

bool CommDeviceFake::SetCommState(CommHandle handle, const CommDcb& dcb) {
    Record("SetCommState", std::to_string(handle));
    if (!Known(handle))
        return false;
    // Kept even when the call is set to fail, so the attempted settings can be seen.
    setStates.push_back(dcb);
    return setStateError == 0 || Fail(setStateError);
}

bool CommDeviceFake::SetCommTimeouts(CommHandle handle, const CommTimeouts& timeouts) {
    Record("SetCommTimeouts", std::to_string(handle));
    if (!Known(handle))
        return false;
    setTimeouts.push_back(timeouts);
    return setTimeoutsError == 0 || Fail(setTimeoutsError);
}

bool CommDeviceFake::ClearCommError(CommHandle handle, uint32_t& errors, CommStat& stat) {
    Record("ClearCommError", std::to_string(handle));
    if (!Known(handle))
        return false;
    // Hands over the errors gathered by the reads since the last call, then clears them.
    errors = pendingLineErrors_;
    pendingLineErrors_ = 0;
    stat.cbInQue = bytesWaiting;
    stat.cbOutQue = 0;
    return true;
}

bool CommDeviceFake::ClearCommBreak(CommHandle handle) {
    Record("ClearCommBreak", std::to_string(handle));
    return Known(handle);
}

bool CommDeviceFake::PurgeComm(CommHandle handle, uint32_t flags) {
    Record("PurgeComm", std::to_string(handle) + ", " + std::to_string(flags));
    return Known(handle);
}

bool CommDeviceFake::ReadFile(CommHandle handle, void* buffer, uint32_t count, uint32_t& read) {
    Record("ReadFile", std::to_string(handle) + ", " + std::to_string(count));
    read = 0;
    if (!Known(handle))
        return false;
    std::this_thread::sleep_for(slowness);
    // One script entry answers one read; with none queued, a default entry does.
    ReadScript script;
    if (!reads.empty()) {
        script = std::move(reads.front());
        reads.pop_front();
    }
    read = std::min<uint32_t>(count, static_cast<uint32_t>(script.bytes.size()));
    if (read > 0)
        std::memcpy(buffer, script.bytes.data(), read);
    // Added to those still pending, and on full reads as well as short ones.
    pendingLineErrors_ |= script.lineErrors;
    if (read == count)
        return true;
    // Reached by short reads only: 2 bytes for a count of 5 still return true unless the script
    // hangs up, so the caller must compare the counts.
    hungUp_ = script.hangUp;
    lastError_ = script.lastError;
    return !script.hangUp;
}

bool CommDeviceFake::WriteFile(CommHandle handle, const void* buffer, uint32_t count,
                               uint32_t& taken) {
    Record("WriteFile", std::to_string(handle) + ", " + std::to_string(count));
    taken = 0;
    if (!Known(handle))
        return false;
    // With writeAccepts at 3 and a count of 8, three bytes are kept and the write fails with
    // writeError; unset, it takes all.
    taken = writeAccepts ? std::min(*writeAccepts, count) : count;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    written.insert(written.end(), bytes, bytes + taken);
    if (taken == count)
        return true;
    hungUp_ = writeHangUp;
    return Fail(writeError);
}

bool CommDeviceFake::FlushFileBuffers(CommHandle handle) {
    Record("FlushFileBuffers", std::to_string(handle));
    if (!Known(handle))
        return false;
    return flushError == 0 || Fail(flushError);
}

uint32_t CommDeviceFake::GetLastError() {
    Record("GetLastError", "");
    return lastError_;
}

std::string CommDeviceFake::FormatMessage(uint32_t code) {
    Record("FormatMessage", std::to_string(code));
    return messageText;
}

uint32_t CommDeviceFake::BytesWaiting(CommHandle handle) {
    Record("BytesWaiting", std::to_string(handle));
    return Known(handle) ? bytesWaiting : 0;
}

bool CommDeviceFake::HungUp(CommHandle handle) {
    Record("HungUp", std::to_string(handle));
    return Known(handle) && hungUp_;
}

void CommDeviceFake::Record(const std::string& name, const std::string& arguments) {
    calls.push_back(name + "(" + arguments + ")");
}

// Sets the last error as well as answering, so callers can simply return false.
bool CommDeviceFake::Known(CommHandle handle) {
    return open_.count(handle) == 1 || Fail(kInvalidHandleError);
}

// Returns false so that it can end a condition after ||.
bool CommDeviceFake::Fail(uint32_t code) {
    lastError_ = code;
    return false;
}
