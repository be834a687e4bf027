#include "PosixLine.h"

namespace {

constexpr uint32_t kMaxBaudRate = 0x7fffffff;
constexpr tcflag_t kFramingFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

bool SetDataBits(uint8_t byteSize, tcflag_t& cflag) {
    switch (byteSize) {
        case 5:
            cflag |= CS5;
            return true;
        case 6:
            cflag |= CS6;
            return true;
        case 7:
            cflag |= CS7;
            return true;
        case 8:
            cflag |= CS8;
            return true;
        default:
            return false;
    }
}

bool SetParity(uint8_t parity, tcflag_t& cflag) {
    switch (parity) {
        case comm::NOPARITY:
            return true;
        case comm::ODDPARITY:
            cflag |= PARENB | PARODD;
            return true;
        case comm::EVENPARITY:
            cflag |= PARENB;
            return true;
        // With CMSPAR the parity bit is fixed: PARODD makes it 1 (mark), its absence 0 (space).
        case comm::MARKPARITY:
            cflag |= PARENB | CMSPAR | PARODD;
            return true;
        case comm::SPACEPARITY:
            cflag |= PARENB | CMSPAR;
            return true;
        default:
            return false;
    }
}

bool SetStopBits(uint8_t stopBits, tcflag_t& cflag) {
    switch (stopBits) {
        case comm::ONESTOPBIT:
            return true;
        case comm::ONE5STOPBITS:
        case comm::TWOSTOPBITS:
            cflag |= CSTOPB;
            return true;
        default:
            return false;
    }
}

bool SetFlowControl(const CommDcb& dcb, termios& settings) {
    if (dcb.Flags & comm::DCB_OUTX_CTS_FLOW)
        settings.c_cflag |= CRTSCTS;
    const bool software = dcb.Flags & (comm::DCB_OUTX | comm::DCB_INX);
    if (!software)
        return true;
    if (dcb.XonChar == dcb.XoffChar)
        return false;
    if (dcb.Flags & comm::DCB_OUTX)
        settings.c_iflag |= IXON;
    if (dcb.Flags & comm::DCB_INX)
        settings.c_iflag |= IXOFF;
    settings.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    settings.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    return true;
}

uint8_t DataBitsOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

uint8_t ParityOf(tcflag_t cflag) {
    if (!(cflag & PARENB))
        return comm::NOPARITY;
    const bool odd = cflag & PARODD;
    if (cflag & CMSPAR)
        return odd ? comm::MARKPARITY : comm::SPACEPARITY;
    return odd ? comm::ODDPARITY : comm::EVENPARITY;
}

}  // namespace

// Without ICANON, ISIG and IXON no character is special: an EOF character would otherwise end
// the stream, XON and XOFF would be eaten. A read returns as soon as one byte is there.
void MakeRawLine(termios& settings) {
    const tcflag_t framing = settings.c_cflag & kFramingFlags;
    cfmakeraw(&settings);
    settings.c_cflag = (settings.c_cflag & ~kFramingFlags) | framing | CLOCAL | CREAD;
    // A byte with a parity error arrives as it was received, as on Windows: with INPCK and
    // neither IGNPAR nor PARMRK the line discipline would put 0x00 in its place. The driver
    // counts the error all the same (TIOCGICOUNT), which is where the port's line errors
    // come from.
    settings.c_iflag &= ~(INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

bool MakeLineTermios(const CommDcb& dcb, termios& settings) {
    if (dcb.BaudRate == 0 || dcb.BaudRate > kMaxBaudRate)
        return false;
    MakeRawLine(settings);
    settings.c_cflag &= ~(kFramingFlags | CRTSCTS);
    return SetDataBits(dcb.ByteSize, settings.c_cflag) && SetParity(dcb.Parity, settings.c_cflag) &&
           SetStopBits(dcb.StopBits, settings.c_cflag) && SetFlowControl(dcb, settings);
}

CommDcb DcbFromTermios(const termios& settings, uint32_t baudRate) {
    CommDcb dcb;
    dcb.DCBlength = sizeof(CommDcb);
    dcb.BaudRate = baudRate;
    dcb.Flags = comm::DCB_BINARY | comm::DTR_CONTROL_ENABLE << comm::DCB_DTR_CONTROL_SHIFT |
                comm::RTS_CONTROL_ENABLE << comm::DCB_RTS_CONTROL_SHIFT;
    if (settings.c_iflag & INPCK)
        dcb.Flags |= comm::DCB_PARITY_CHECK;
    if (settings.c_cflag & CRTSCTS)
        dcb.Flags |= comm::DCB_OUTX_CTS_FLOW;
    dcb.ByteSize = DataBitsOf(settings.c_cflag);
    dcb.Parity = ParityOf(settings.c_cflag);
    dcb.StopBits = settings.c_cflag & CSTOPB ? comm::TWOSTOPBITS : comm::ONESTOPBIT;
    dcb.XonChar = static_cast<char>(settings.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(settings.c_cc[VSTOP]);
    return dcb;
}

uint32_t LineErrors(const LineCounters& before, const LineCounters& after) {
    uint32_t errors = 0;
    if (after.bufOverrun != before.bufOverrun)
        errors |= comm::CE_RXOVER;
    if (after.overrun != before.overrun)
        errors |= comm::CE_OVERRUN;
    if (after.parity != before.parity)
        errors |= comm::CE_RXPARITY;
    if (after.frame != before.frame)
        errors |= comm::CE_FRAME;
    if (after.brk != before.brk)
        errors |= comm::CE_BREAK;
    return errors;
}

// A UART's receiver stops at the last close; a pty slave's line discipline outlives the close
// while the far end is open, and echoes again as the line was found, which is no longer ours.
void ReleaseLine(LineRelease& line, const LineState& found) {
    line.SetState(WithoutEcho(found));
    line.ClearExclusive();
    line.FlushInput();
    line.SetState(found);
    line.Close();
}
