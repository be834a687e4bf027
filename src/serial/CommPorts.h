// The serial port object: name and line parameters, a device opened lazily and configured at
// each opening, timed reads, writes that wait until the bytes have left, and the port exceptions
// with their Russian messages. One lock inside serialises opening, closing and every transfer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommDevice.h"
#include "Exception.h"

class ERvError : public Exception {
    using Exception::Exception;
};
class EError : public ERvError {
    using ERvError::ERvError;
};
// A receive failure of unknown cause.
class EReadError : public EError {
    using EError::EError;
};
// The expected data did not arrive.
class EReadTimeout : public EReadError {
    using EReadError::EReadError;
};
// A line (hardware) error during receiving.
class EReadSmash : public EReadError {
    using EReadError::EReadError;
};
// Fewer bytes were written than asked.
class EWriteError : public EError {
    using EError::EError;
};
// An unsupported port name or parity letter, or an unknown error kind.
class EInvalidOp : public EError {
    using EError::EError;
};
// A system call failed while opening or configuring; the message ends with the system's code.
class ESystemError : public EError {
    using EError::EError;
};

enum TPortErrorKind {
    pekReadError,
    pekReadSmash,
    pekReadTimeout,
    pekWriteError,
    pekInvalidOp,
    pekSystemError
};

// Throws the exception of the kind with "Ошибка порта <port>: <message>", the arguments put in
// place of the message's "%s" in order (a message without arguments is used unchanged), and
// ". Код ошибки <lastError>" after it for pekSystemError. An unknown kind throws EInvalidOp
// "ComPort internal error 1".
[[noreturn]] void RaisePortError(TPortErrorKind kind, const std::string& portName,
                                 uint32_t lastError, const std::string& message,
                                 const std::vector<std::string>& args = {});

// Throws EInvalidOp "Ошибка порта <name>: Порт <name> не поддерживается".
[[noreturn]] void RaisePortNotSupported(const std::string& portName);

class TCommPort {
public:
    // Closed, COM1, 9600 bit/s, parity N, 8 data bits, one stop bit, read time-out 0.
    explicit TCommPort(std::shared_ptr<CommDevice> device);
    virtual ~TCommPort();

    TCommPort(const TCommPort&) = delete;
    TCommPort& operator=(const TCommPort&) = delete;

    // Opens and configures the device if it is closed. A device that opens but refuses its
    // configuration stays open (ESystemError all the same); only closing retries it.
    void Open();
    void Close();
    bool IsOpen() const;

    int32_t GetBaudRate() const;
    // A new rate closes the port; it is not checked (a rate of 0 or below counts as a fast
    // line for the read time-out, and the device refuses it at the next opening).
    void SetBaudRate(int32_t rate);
    std::string GetPortName() const;
    // COM1 ... COM99, any letter case; of a longer text the first 255 characters count. A
    // different name closes the port even when rejected.
    void SetPortName(const std::string& name);
    char GetParity() const;
    // N, O, E, M or S, any letter case; a byte of code page 1251. A different letter closes the
    // port even when rejected.
    void SetParity(char letter);
    int32_t GetDataBits() const;
    // Takes effect at the next opening.
    void SetDataBits(int32_t bits);
    int32_t GetStopBits() const;
    // 0 one stop bit, 1 one and a half, 2 two; anything else stores 0. Takes effect at the
    // next opening.
    void SetStopBits(int32_t code);
    // The constant part of the total read time-out; pushed to an open device at once.
    void SetReadTimeout(uint32_t ms);

    // Empties both driver queues of an open device; a closed port stays closed.
    void Purge();

    // Read, opening first: the raising mode throws EReadSmash, EReadTimeout or EReadError
    // when fewer bytes arrive; the quiet mode reports that through success instead. A line
    // that hangs up ends the read at once and leaves the port closed, so the next transfer
    // opens it again.
    void Read(void* buffer, int32_t count);
    void Read(void* buffer, int32_t count, bool& success);
    // Read under a read time-out for this call only; the former one is back on every path
    // once the temporary one has been set. Returns the success of the quiet mode (true after
    // a raising read that returns).
    bool ReadWithTimeout(void* buffer, int32_t count, uint32_t timeoutMs, bool quiet);
    // The quiet read of ReadWithTimeout, telling how many bytes arrived, whatever ended the
    // read: all of them, fewer (the time ran out, a line error, a hang-up) or none. The bytes
    // that arrived are in the buffer in every case.
    int32_t ReadArrived(void* buffer, int32_t count, uint32_t timeoutMs);
    // Writes, opening first, and waits until the bytes have left; EWriteError when fewer are
    // taken or they are not known to have left (a hang-up then closes the port).
    void Write(const void* buffer, int32_t count);

    // Bytes already in the driver's receive queue; 0 when closed. Opens nothing.
    int32_t BytesWaiting();

    uint32_t ReadTimeout() const;
    uint32_t LastError() const;
    uint32_t CommErrors() const;

private:
    void OpenLocked();
    bool LeftInTime();
    void CloseLocked();
    bool IsOpenLocked() const;
    void SetReadTimeoutLocked(uint32_t ms);
    // The number of bytes read.
    uint32_t ReadLocked(void* buffer, int32_t count, bool* success);
    template <class Transfer>
    void WithReadTimeoutLocked(uint32_t timeoutMs, Transfer&& read);
    void CloseIfHungUp();
    void ApplyLineSettings();
    void ApplyTimeouts();
    void UpdateErrorState();
    [[noreturn]] void RaiseError(TPortErrorKind kind, const std::string& message,
                                 const std::vector<std::string>& args = {}) const;

    const std::shared_ptr<CommDevice> FDevice;
    mutable std::mutex FLock;

    CommHandle FHandle = comm::INVALID_HANDLE_VALUE;
    int32_t FBaudRate = 9600;
    std::string FPortName = "COM1";
    uint32_t FReadTimeout = 0;
    CommStat FComStat;
    uint32_t FCommErrors = 0;
    uint32_t FLastError = 0;
    char FParity = 'N';
    int32_t FDataBits = 8;
    int32_t FStopBits = 0;
};
