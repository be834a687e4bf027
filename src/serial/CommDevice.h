// The device layer under TCommPort: the Win32 serial calls it needs, with their meanings,
// records and constants, so each backend (POSIX termios, Win32, a test fake) holds only
// what differs. One thread at a time uses a handle; GetLastError answers for the calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class PortMap;

// An open device; comm::INVALID_HANDLE_VALUE (all bits set) while there is none.
using CommHandle = std::intptr_t;

// The Win32 values, kept in one place so that a Win32 backend passes them through untouched.
// That backend includes <windows.h> after this header and undefines its CreateFile and
// FormatMessage macros; it calls the A functions by name.
namespace comm {

inline constexpr CommHandle INVALID_HANDLE_VALUE = -1;

// Bits of CommDcb::Flags, in the order of the Win32 DCB bit fields.
inline constexpr uint32_t DCB_BINARY = 0x0001;               // fBinary
inline constexpr uint32_t DCB_PARITY_CHECK = 0x0002;         // fParity
inline constexpr uint32_t DCB_OUTX_CTS_FLOW = 0x0004;        // fOutxCtsFlow
inline constexpr uint32_t DCB_OUTX_DSR_FLOW = 0x0008;        // fOutxDsrFlow
inline constexpr uint32_t DCB_DTR_CONTROL = 0x0030;          // fDtrControl, 2 bits
inline constexpr uint32_t DCB_DSR_SENSITIVITY = 0x0040;      // fDsrSensitivity
inline constexpr uint32_t DCB_TX_CONTINUE_ON_XOFF = 0x0080;  // fTXContinueOnXoff
inline constexpr uint32_t DCB_OUTX = 0x0100;                 // fOutX
inline constexpr uint32_t DCB_INX = 0x0200;                  // fInX
inline constexpr uint32_t DCB_ERROR_CHAR = 0x0400;           // fErrorChar
inline constexpr uint32_t DCB_NULL = 0x0800;                 // fNull
inline constexpr uint32_t DCB_RTS_CONTROL = 0x3000;          // fRtsControl, 2 bits
inline constexpr uint32_t DCB_ABORT_ON_ERROR = 0x4000;       // fAbortOnError
inline constexpr int DCB_DTR_CONTROL_SHIFT = 4;
inline constexpr int DCB_RTS_CONTROL_SHIFT = 12;

inline constexpr uint32_t DTR_CONTROL_DISABLE = 0;
inline constexpr uint32_t DTR_CONTROL_ENABLE = 1;
inline constexpr uint32_t DTR_CONTROL_HANDSHAKE = 2;
inline constexpr uint32_t RTS_CONTROL_DISABLE = 0;
inline constexpr uint32_t RTS_CONTROL_ENABLE = 1;
inline constexpr uint32_t RTS_CONTROL_HANDSHAKE = 2;
inline constexpr uint32_t RTS_CONTROL_TOGGLE = 3;

inline constexpr uint8_t NOPARITY = 0;
inline constexpr uint8_t ODDPARITY = 1;
inline constexpr uint8_t EVENPARITY = 2;
inline constexpr uint8_t MARKPARITY = 3;
inline constexpr uint8_t SPACEPARITY = 4;

inline constexpr uint8_t ONESTOPBIT = 0;
inline constexpr uint8_t ONE5STOPBITS = 1;
inline constexpr uint8_t TWOSTOPBITS = 2;

// Line error flags of ClearCommError.
inline constexpr uint32_t CE_RXOVER = 0x0001;
inline constexpr uint32_t CE_OVERRUN = 0x0002;
inline constexpr uint32_t CE_RXPARITY = 0x0004;
inline constexpr uint32_t CE_FRAME = 0x0008;
inline constexpr uint32_t CE_BREAK = 0x0010;

inline constexpr uint32_t PURGE_TXABORT = 0x0001;
inline constexpr uint32_t PURGE_RXABORT = 0x0002;
inline constexpr uint32_t PURGE_TXCLEAR = 0x0004;
inline constexpr uint32_t PURGE_RXCLEAR = 0x0008;

// Codes of GetLastError that the port object tells apart. Other codes are the backend's own
// (errno values on POSIX) and are only shown, with FormatMessage's text.
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_COUNTER_TIMEOUT = 1121;
inline constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr uint32_t ERROR_TIMEOUT = 1460;

}  // namespace comm

// Win32 DCB: the same 28 bytes, with the bit fields as one flags word (comm::DCB_*).
struct CommDcb {
    uint32_t DCBlength = 0;
    uint32_t BaudRate = 0;
    uint32_t Flags = 0;
    uint16_t wReserved = 0;
    uint16_t XonLim = 0;
    uint16_t XoffLim = 0;
    uint8_t ByteSize = 0;
    uint8_t Parity = 0;
    uint8_t StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    uint16_t wReserved1 = 0;
};
static_assert(sizeof(CommDcb) == 28, "CommDcb must keep the layout of the Win32 DCB");

// Win32 COMMTIMEOUTS, milliseconds. A read of N bytes ends when they have arrived or after
// N * ReadTotalTimeoutMultiplier + ReadTotalTimeoutConstant, a write of N bytes (and the wait
// until they have left) likewise by the write fields; both 0 means no total time-out. The port
// object sets no interval time-out, and the POSIX backend honours none.
struct CommTimeouts {
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};

// The counts of Win32 COMSTAT (its status bits are never consulted).
struct CommStat {
    uint32_t cbInQue = 0;
    uint32_t cbOutQue = 0;
};

// Every call returns false (or the invalid handle) on failure and leaves the reason for
// GetLastError, as Win32 does.
class CommDevice {
public:
    virtual ~CommDevice() = default;

    // Opens a port by its Win32 path ("\\.\COM5") for synchronous reading and writing,
    // exclusively: a port held by another opener fails with ERROR_ACCESS_DENIED, a port the
    // system does not have with ERROR_FILE_NOT_FOUND.
    virtual CommHandle CreateFile(const std::string& path) = 0;
    virtual bool CloseHandle(CommHandle handle) = 0;

    virtual bool GetCommState(CommHandle handle, CommDcb& dcb) = 0;
    virtual bool SetCommState(CommHandle handle, const CommDcb& dcb) = 0;
    virtual bool SetCommTimeouts(CommHandle handle, const CommTimeouts& timeouts) = 0;

    // The line errors (CE_*) seen since the last call, which it clears, and the queue counts.
    virtual bool ClearCommError(CommHandle handle, uint32_t& errors, CommStat& stat) = 0;
    virtual bool ClearCommBreak(CommHandle handle) = 0;
    virtual bool PurgeComm(CommHandle handle, uint32_t flags) = 0;

    // Blocks until count bytes have arrived, the total read time-out has run out (a short
    // read with ERROR_COUNTER_TIMEOUT) or the line has hung up (a short read at once).
    virtual bool ReadFile(CommHandle handle, void* buffer, uint32_t count, uint32_t& read) = 0;
    // Blocks until the driver has taken all bytes, the total write time-out has run out (a short
    // write with ERROR_COUNTER_TIMEOUT, the bytes not yet gone thrown away) or it failed.
    virtual bool WriteFile(CommHandle handle, const void* buffer, uint32_t count,
                           uint32_t& written) = 0;
    // Waits until the written bytes have left; where the line has a write time-out, no longer
    // than it allows for the bytes still queued, which are then thrown away (false with
    // ERROR_COUNTER_TIMEOUT). A wait that fails otherwise throws nothing away (false).
    virtual bool FlushFileBuffers(CommHandle handle) = 0;

    virtual uint32_t GetLastError() = 0;
    // The system's text for a code, as the system words it.
    virtual std::string FormatMessage(uint32_t code) = 0;

    // Bytes already in the driver's receive queue (0 when that cannot be told); takes nothing.
    virtual uint32_t BytesWaiting(CommHandle handle) = 0;
    // Whether the last short read or write on the handle ended because the line hung up
    // (adapter unplugged, far side gone): the handle is then useless and must be closed.
    virtual bool HungUp(CommHandle handle) = 0;
};

// Where the POSIX backend looks for other programs holding a port (PortHolders.h, LockFiles.h):
// the folder of the lock files, the process table, and the device folder that the names of
// other programs' lock files lead into. Tests point them at folders of their own; Windows needs
// none, since its ports open exclusively.
struct HolderChecks {
    std::string lockFolder = "/run/lock";
    std::string procRoot = "/proc";
    std::string devRoot = "/dev";
};

// The backend of the system the program runs on. On POSIX systems a port name resolves
// through the map (COMn -> device path) at each open, so the map must outlive the device.
std::shared_ptr<CommDevice> MakeSystemCommDevice(const PortMap& map,
                                                 const HolderChecks& checks = {});
