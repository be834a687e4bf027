// The parts of the POSIX backend that need no device: the raw termios of a line described by a
// DCB, the DCB that a tty's termios stands for, the CE_ line-error flags from two readings of the
// driver's error counters, and the order in which a line is let go of. Kept apart from the
// backend so tests can check every value and every step.
#pragma once

#include <termios.h>

#include <cstdint>

#include "CommDevice.h"
#include "PosixSpeed.h"

// The driver's error counters (TIOCGICOUNT), as far as the CE_ flags need them.
struct LineCounters {
    int overrun = 0;     // the UART lost characters
    int bufOverrun = 0;  // the driver's buffer was full
    int parity = 0;
    int frame = 0;
    int brk = 0;
};

// Makes the line raw (no echo, no line editing, no translation, no special characters,
// receiver on, modem lines ignored, no software flow control, a byte with a parity error kept
// as it came) and leaves its speed, framing and hardware flow control as they are: what a line
// is from the moment it is opened, whatever settings are refused later.
void MakeRawLine(termios& settings);

// Turns the settings into a raw line (no echo, no line editing, no translation, no signal
// characters, receiver on, modem lines ignored) with the DCB's data bits, parity, stop bits
// and flow control; the speed goes separately (SetLineSpeed). The DCB's parity check is the
// port's business: the line keeps every byte as it came and the driver counts the errors. False,
// with the settings unusable, for a DCB the line cannot take (speed 0, data bits outside 5-8,
// unknown parity or stop bits, XON/XOFF with equal characters). One and a half stop bits become the
// second stop bit, which a UART sends as one and a half with 5 data bits.
bool MakeLineTermios(const CommDcb& dcb, termios& settings);

// The DCB of a line with these settings, as found before it was made raw: framing, hardware
// flow control (CRTSCTS) and parity checking (INPCK) as the tty has them, binary mode, DTR and RTS
// enabled, and no software flow control. A tty that nobody configured carries the defaults for
// typing at a terminal (XON/XOFF among them), which say nothing about the equipment on the line;
// CRTSCTS and INPCK are set only on purpose (stty crtscts), for the equipment.
CommDcb DcbFromTermios(const termios& settings, uint32_t baudRate);

// The CE_ flags of the counters that went up between the two readings.
uint32_t LineErrors(const LineCounters& before, const LineCounters& after);

// The steps of letting go of a line, each on the open descriptor but the last; a step that fails
// does not stop the next.
class LineRelease {
public:
    virtual ~LineRelease() = default;
    virtual void SetState(const LineState& state) = 0;
    virtual void FlushInput() = 0;
    virtual void ClearExclusive() = 0;
    virtual void Close() = 0;
};

// Puts the line back as it was found and closes it, so that nothing the equipment sends
// meanwhile goes back to it while the line is still ours: the state found without its echo
// flags, the exclusive flag cleared, all input thrown away (also what the driver still holds for
// the line discipline, which would be echoed as the line discipline takes it), then the echo
// flags, and the close at once.
void ReleaseLine(LineRelease& line, const LineState& found);
