#include "Win32Line.h"

namespace {

// The flags word's bits above fAbortOnError, DCB's fDummy2.
constexpr int kReservedFlagsShift = 15;

uint32_t Bit(bool on, uint32_t mask) {
    return on ? mask : 0;
}

}  // namespace

DCB ToWin32Dcb(const CommDcb& dcb) {
    DCB result{};
    result.DCBlength = dcb.DCBlength;
    result.BaudRate = dcb.BaudRate;
    const uint32_t flags = dcb.Flags;
    result.fBinary = (flags & comm::DCB_BINARY) != 0;
    result.fParity = (flags & comm::DCB_PARITY_CHECK) != 0;
    result.fOutxCtsFlow = (flags & comm::DCB_OUTX_CTS_FLOW) != 0;
    result.fOutxDsrFlow = (flags & comm::DCB_OUTX_DSR_FLOW) != 0;
    result.fDtrControl = (flags & comm::DCB_DTR_CONTROL) >> comm::DCB_DTR_CONTROL_SHIFT;
    result.fDsrSensitivity = (flags & comm::DCB_DSR_SENSITIVITY) != 0;
    result.fTXContinueOnXoff = (flags & comm::DCB_TX_CONTINUE_ON_XOFF) != 0;
    result.fOutX = (flags & comm::DCB_OUTX) != 0;
    result.fInX = (flags & comm::DCB_INX) != 0;
    result.fErrorChar = (flags & comm::DCB_ERROR_CHAR) != 0;
    result.fNull = (flags & comm::DCB_NULL) != 0;
    result.fRtsControl = (flags & comm::DCB_RTS_CONTROL) >> comm::DCB_RTS_CONTROL_SHIFT;
    result.fAbortOnError = (flags & comm::DCB_ABORT_ON_ERROR) != 0;
    result.fDummy2 = flags >> kReservedFlagsShift;
    result.wReserved = dcb.wReserved;
    result.XonLim = dcb.XonLim;
    result.XoffLim = dcb.XoffLim;
    result.ByteSize = dcb.ByteSize;
    result.Parity = dcb.Parity;
    result.StopBits = dcb.StopBits;
    result.XonChar = dcb.XonChar;
    result.XoffChar = dcb.XoffChar;
    result.ErrorChar = dcb.ErrorChar;
    result.EofChar = dcb.EofChar;
    result.EvtChar = dcb.EvtChar;
    result.wReserved1 = dcb.wReserved1;
    return result;
}

CommDcb FromWin32Dcb(const DCB& dcb) {
    CommDcb result;
    result.DCBlength = dcb.DCBlength;
    result.BaudRate = dcb.BaudRate;
    result.Flags = Bit(dcb.fBinary, comm::DCB_BINARY) | Bit(dcb.fParity, comm::DCB_PARITY_CHECK) |
                   Bit(dcb.fOutxCtsFlow, comm::DCB_OUTX_CTS_FLOW) |
                   Bit(dcb.fOutxDsrFlow, comm::DCB_OUTX_DSR_FLOW) |
                   uint32_t{dcb.fDtrControl} << comm::DCB_DTR_CONTROL_SHIFT |
                   Bit(dcb.fDsrSensitivity, comm::DCB_DSR_SENSITIVITY) |
                   Bit(dcb.fTXContinueOnXoff, comm::DCB_TX_CONTINUE_ON_XOFF) |
                   Bit(dcb.fOutX, comm::DCB_OUTX) | Bit(dcb.fInX, comm::DCB_INX) |
                   Bit(dcb.fErrorChar, comm::DCB_ERROR_CHAR) | Bit(dcb.fNull, comm::DCB_NULL) |
                   uint32_t{dcb.fRtsControl} << comm::DCB_RTS_CONTROL_SHIFT |
                   Bit(dcb.fAbortOnError, comm::DCB_ABORT_ON_ERROR) |
                   uint32_t{dcb.fDummy2} << kReservedFlagsShift;
    result.wReserved = dcb.wReserved;
    result.XonLim = dcb.XonLim;
    result.XoffLim = dcb.XoffLim;
    result.ByteSize = dcb.ByteSize;
    result.Parity = dcb.Parity;
    result.StopBits = dcb.StopBits;
    result.XonChar = dcb.XonChar;
    result.XoffChar = dcb.XoffChar;
    result.ErrorChar = dcb.ErrorChar;
    result.EofChar = dcb.EofChar;
    result.EvtChar = dcb.EvtChar;
    result.wReserved1 = dcb.wReserved1;
    return result;
}

// What drivers of USB serial adapters answer once the adapter is pulled out: usbser.sys and
// FTDI's driver ERROR_BAD_COMMAND, Prolific's ERROR_ACCESS_DENIED (on a handle that is already
// open it cannot mean "busy"), others ERROR_GEN_FAILURE, ERROR_DEVICE_NOT_CONNECTED or
// ERROR_DEVICE_REMOVED; ERROR_OPERATION_ABORTED comes when the driver cancels the transfer
// while the device goes, since the port never asks for abort-on-error and no other call runs
// on the handle meanwhile. ERROR_NOT_READY is what Wine answers a write to a line whose far
// side has gone (its reads on such a line only time out).
bool IsHangUpError(DWORD code) {
    switch (code) {
        case ERROR_ACCESS_DENIED:
        case ERROR_NOT_READY:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_OPERATION_ABORTED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
            return true;
        default:
            return false;
    }
}

std::string WideToUtf8(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int wideLength = static_cast<int>(wide.size());
    const int utf8Length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(utf8Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr,
                        nullptr);
    return utf8;
}

std::string CodePageToUtf8(std::string_view text, UINT codePage) {
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int wideLength = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), wideLength);
    return WideToUtf8(wide);
}
