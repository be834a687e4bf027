// The device layer on Windows: the Win32 serial calls themselves, on "\\.\COMn" opened for
// plain synchronous transfers. What the backend adds is bookkeeping per handle: whether the last
// transfer found the device gone, and the line errors that a look at the receive queue cleared.
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "PortMap.h"
#include "Win32Line.h"

namespace {

HANDLE Native(CommHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Keeps the calling thread's last error across the backend's own bookkeeping.
class LastErrorKept {
public:
    LastErrorKept() : code_(::GetLastError()) {}
    ~LastErrorKept() { ::SetLastError(code_); }
    LastErrorKept(const LastErrorKept&) = delete;
    LastErrorKept& operator=(const LastErrorKept&) = delete;

    DWORD Code() const { return code_; }

private:
    DWORD code_;
};

class Win32CommDevice : public CommDevice {
public:
    CommHandle CreateFile(const std::string& path) override {
        const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        // All bits set, as the layer's own invalid handle.
        if (handle == INVALID_HANDLE_VALUE)
            return reinterpret_cast<CommHandle>(handle);
        const LastErrorKept kept;
        std::lock_guard lock(mutex_);
        lines_[reinterpret_cast<CommHandle>(handle)] = Line{};
        return reinterpret_cast<CommHandle>(handle);
    }

    bool CloseHandle(CommHandle handle) override {
        {
            std::lock_guard lock(mutex_);
            lines_.erase(handle);
        }
        return ::CloseHandle(Native(handle));
    }

    bool GetCommState(CommHandle handle, CommDcb& dcb) override {
        DCB state{};
        state.DCBlength = sizeof state;
        const bool read = ::GetCommState(Native(handle), &state);
        dcb = FromWin32Dcb(state);
        return read;
    }

    bool SetCommState(CommHandle handle, const CommDcb& dcb) override {
        DCB state = ToWin32Dcb(dcb);
        return ::SetCommState(Native(handle), &state);
    }

    bool SetCommTimeouts(CommHandle handle, const CommTimeouts& timeouts) override {
        COMMTIMEOUTS system{timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutMultiplier,
                            timeouts.ReadTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
                            timeouts.WriteTotalTimeoutConstant};
        return ::SetCommTimeouts(Native(handle), &system);
    }

    bool ClearCommError(CommHandle handle, uint32_t& errors, CommStat& stat) override {
        DWORD found = 0;
        COMSTAT status{};
        const bool cleared = ::ClearCommError(Native(handle), &found, &status);
        const LastErrorKept kept;
        errors = found | TakeHeldErrors(handle);
        stat.cbInQue = status.cbInQue;
        stat.cbOutQue = status.cbOutQue;
        return cleared;
    }

    bool ClearCommBreak(CommHandle handle) override { return ::ClearCommBreak(Native(handle)); }

    bool PurgeComm(CommHandle handle, uint32_t flags) override {
        return ::PurgeComm(Native(handle), flags);
    }

    bool ReadFile(CommHandle handle, void* buffer, uint32_t count, uint32_t& read) override {
        DWORD got = 0;
        const bool done = ::ReadFile(Native(handle), buffer, count, &got, nullptr);
        read = got;
        NoteTransfer(handle, done);
        return done;
    }

    bool WriteFile(CommHandle handle, const void* buffer, uint32_t count,
                   uint32_t& written) override {
        DWORD put = 0;
        const bool done = ::WriteFile(Native(handle), buffer, count, &put, nullptr);
        written = put;
        NoteTransfer(handle, done);
        return done;
    }

    bool FlushFileBuffers(CommHandle handle) override { return ::FlushFileBuffers(Native(handle)); }

    uint32_t GetLastError() override { return ::GetLastError(); }

    std::string FormatMessage(uint32_t code) override {
        char* text = nullptr;
        const DWORD length =
            ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_ALLOCATE_BUFFER,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
        if (length == 0)
            return {};
        std::string message = CodePageToUtf8(std::string_view(text, length), CP_ACP);
        ::LocalFree(text);
        return message;
    }

    // ClearCommError is the only call that tells the queue's length, and it clears the line
    // errors as it does: they are held for the next ClearCommError of the port, which reports
    // them after a short read.
    uint32_t BytesWaiting(CommHandle handle) override {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(Native(handle), &errors, &status))
            return 0;
        std::lock_guard lock(mutex_);
        if (const auto line = lines_.find(handle); line != lines_.end())
            line->second.heldErrors |= errors;
        return status.cbInQue;
    }

    bool HungUp(CommHandle handle) override {
        std::lock_guard lock(mutex_);
        const auto line = lines_.find(handle);
        return line != lines_.end() && line->second.hungUp;
    }

private:
    struct Line {
        bool hungUp = false;
        uint32_t heldErrors = 0;
    };

    void NoteTransfer(CommHandle handle, bool done) {
        const LastErrorKept kept;
        std::lock_guard lock(mutex_);
        if (const auto line = lines_.find(handle); line != lines_.end())
            line->second.hungUp = !done && IsHangUpError(kept.Code());
    }

    uint32_t TakeHeldErrors(CommHandle handle) {
        std::lock_guard lock(mutex_);
        const auto line = lines_.find(handle);
        if (line == lines_.end())
            return 0;
        return std::exchange(line->second.heldErrors, 0);
    }

    std::mutex mutex_;
    std::map<CommHandle, Line> lines_;
};

}  // namespace

// Windows opens "\\.\COMn" itself, exclusively: the map and the holder checks have nothing to
// add.
std::shared_ptr<CommDevice> MakeSystemCommDevice(const PortMap&, const HolderChecks&) {
    return std::make_shared<Win32CommDevice>();
}
