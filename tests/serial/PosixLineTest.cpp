// The POSIX backend's line rules: a pty forces 8 bits without parity, so data bits, parity,
// stop bits and flow control can only be checked here, on the termios the backend would set.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CaseName.h"
#include "PosixLine.h"
#include "PosixPty.h"

namespace {

// A tty as nobody configured it: cooked, echoing, with XON/XOFF and hardware flow on.
termios CookedTty() {
    termios settings{};
    settings.c_iflag = ICRNL | IXON | IXOFF | IXANY | INPCK | IGNPAR;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR;
    settings.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 5;
    return settings;
}

CommDcb PlainDcb() {
    CommDcb dcb;
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    return dcb;
}

TEST(PosixLineTest, EveryLineIsRawWithTheReceiverOnAndModemLinesIgnored) {
    termios settings = CookedTty();
    ASSERT_TRUE(MakeLineTermios(PlainDcb(), settings));
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON | IXOFF | IXANY | INPCK), 0u);
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), CS8);
    EXPECT_EQ(settings.c_cc[VMIN], 1);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
}

struct FramingRow {
    uint8_t byteSize;
    uint8_t parity;
    uint8_t stopBits;
    tcflag_t framing;  // CSIZE, parity and stop bits of c_cflag
};
const FramingRow kFramings[] = {
    {8, comm::NOPARITY, comm::ONESTOPBIT, CS8},
    {7, comm::ODDPARITY, comm::ONESTOPBIT, CS7 | PARENB | PARODD},
    {7, comm::EVENPARITY, comm::TWOSTOPBITS, CS7 | PARENB | CSTOPB},
    {8, comm::MARKPARITY, comm::ONESTOPBIT, CS8 | PARENB | CMSPAR | PARODD},
    {8, comm::SPACEPARITY, comm::ONESTOPBIT, CS8 | PARENB | CMSPAR},
    {5, comm::NOPARITY, comm::ONE5STOPBITS, CS5 | CSTOPB},
    {6, comm::NOPARITY, comm::ONESTOPBIT, CS6},
};

void PrintTo(const FramingRow& row, std::ostream* out) {
    *out << int{row.byteSize} << " " << int{row.parity} << " " << int{row.stopBits};
}

class PosixLineFraming : public testing::TestWithParam<FramingRow> {};

TEST_P(PosixLineFraming, ComesFromTheDcb) {
    const FramingRow& row = GetParam();
    CommDcb dcb = PlainDcb();
    dcb.ByteSize = row.byteSize;
    dcb.Parity = row.parity;
    dcb.StopBits = row.stopBits;
    termios settings = CookedTty();
    ASSERT_TRUE(MakeLineTermios(dcb, settings));
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), row.framing);
}

// "8N1", "7O1", "5N1_5": data bits, parity letter, stop bits.
std::string FramingName(const testing::TestParamInfo<FramingRow>& info) {
    const char* const stopBits[] = {"1", "1_5", "2"};
    return std::to_string(info.param.byteSize) + "NOEMS"[info.param.parity] +
           stopBits[info.param.stopBits];
}

INSTANTIATE_TEST_SUITE_P(Framings, PosixLineFraming, testing::ValuesIn(kFramings), FramingName);

struct RefusedValue {
    const char* name;
    void (*spoil)(CommDcb&);
};

const RefusedValue kRefusedValues[] = {
    {"speed 0 would hang up", [](CommDcb& d) { d.BaudRate = 0; }},
    {"speed beyond 31 bits", [](CommDcb& d) { d.BaudRate = 0x80000000u; }},
    {"4 data bits", [](CommDcb& d) { d.ByteSize = 4; }},
    {"9 data bits", [](CommDcb& d) { d.ByteSize = 9; }},
    {"parity 5", [](CommDcb& d) { d.Parity = 5; }},
    {"stop bits 3", [](CommDcb& d) { d.StopBits = 3; }},
    {"XON/XOFF with equal characters",
     [](CommDcb& d) {
         d.Flags = comm::DCB_OUTX;
         d.XonChar = d.XoffChar = 0;
     }},
};

void PrintTo(const RefusedValue& row, std::ostream* out) {
    *out << row.name;
}

class PosixLineRefusal : public testing::TestWithParam<RefusedValue> {};

TEST_P(PosixLineRefusal, ValuesTheLineCannotTakeAreRefused) {
    CommDcb dcb = PlainDcb();
    GetParam().spoil(dcb);
    termios settings = CookedTty();
    EXPECT_FALSE(MakeLineTermios(dcb, settings));
}

INSTANTIATE_TEST_SUITE_P(Values, PosixLineRefusal, testing::ValuesIn(kRefusedValues), RowName());

struct FlowRow {
    uint32_t flags;
    tcflag_t input;    // IXON, IXOFF
    tcflag_t control;  // CRTSCTS
};
const FlowRow kFlows[] = {
    {0, 0, 0},
    {comm::DCB_OUTX, IXON, 0},
    {comm::DCB_INX, IXOFF, 0},
    {comm::DCB_OUTX | comm::DCB_INX, IXON | IXOFF, 0},
    {comm::DCB_OUTX_CTS_FLOW, 0, CRTSCTS},
};

void PrintTo(const FlowRow& row, std::ostream* out) {
    *out << "flags " << row.flags;
}

class PosixLineFlow : public testing::TestWithParam<FlowRow> {};

TEST_P(PosixLineFlow, OnlyWhenTheDcbAsksForIt) {
    const FlowRow& row = GetParam();
    CommDcb dcb = PlainDcb();
    dcb.Flags = row.flags;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    termios settings = CookedTty();
    ASSERT_TRUE(MakeLineTermios(dcb, settings));
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), row.input);
    EXPECT_EQ(settings.c_cflag & CRTSCTS, row.control);
    if (row.input) {
        EXPECT_EQ(settings.c_cc[VSTART], 0x11);
        EXPECT_EQ(settings.c_cc[VSTOP], 0x13);
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, PosixLineFlow, testing::ValuesIn(kFlows),
                         [](const testing::TestParamInfo<FlowRow>& info) {
                             return "Flags" + std::to_string(info.param.flags);
                         });

// With INPCK and neither IGNPAR nor PARMRK the line discipline would put 0x00 in place of a byte
// with a parity error; the byte must arrive as it came, whether the DCB checks parity or not.
TEST(PosixLineTest, AByteWithAParityErrorIsKeptWhetherTheDcbChecksParityOrNot) {
    for (const uint32_t flags : {0u, comm::DCB_PARITY_CHECK}) {
        CommDcb dcb = PlainDcb();
        dcb.Parity = comm::EVENPARITY;
        dcb.Flags = flags;
        termios settings = CookedTty();
        ASSERT_TRUE(MakeLineTermios(dcb, settings));
        EXPECT_EQ(settings.c_iflag & (INPCK | IGNPAR | PARMRK), 0u) << "DCB flags " << flags;
    }
}

TEST(PosixLineTest, OpeningMakesTheLineRawAndKeepsItsFramingAndFlowControl) {
    termios settings = CookedTty();
    const tcflag_t kept = settings.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    MakeRawLine(settings);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON | IXOFF | IXANY | IGNPAR | INPCK | PARMRK), 0u);
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), kept);
    EXPECT_EQ(settings.c_cc[VMIN], 1);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
}

TEST(PosixLineTest, ReportedDcbHasTheTtyFramingHardwareFlowAndParityCheckButNoXonXoff) {
    const CommDcb dcb = DcbFromTermios(CookedTty(), 14400);
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, 14400u);
    // Binary, parity check, CTS flow, DTR and RTS enabled; the cooked tty's IXON and IXOFF are
    // not the equipment's.
    EXPECT_EQ(dcb.Flags, 0x1017u);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.Parity, comm::MARKPARITY);
    EXPECT_EQ(dcb.StopBits, comm::TWOSTOPBITS);

    termios plain{};
    plain.c_cflag = CS8 | PARENB;
    const CommDcb even = DcbFromTermios(plain, 9600);
    EXPECT_EQ(even.Flags, 0x1011u);
    EXPECT_EQ(even.ByteSize, 8);
    EXPECT_EQ(even.Parity, comm::EVENPARITY);
    EXPECT_EQ(even.StopBits, comm::ONESTOPBIT);
}

// What a tty reports for hardware flow control comes back unchanged when the reported DCB is
// written again; its parity check stays in the DCB (the port's), not on the line.
// Whether the tty checks parity, and whether it has hardware flow control.
class PosixLineReportedFlags : public testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(PosixLineReportedFlags, SurviveTheRoundTrip) {
    const auto [parityCheck, hardwareFlow] = GetParam();
    const tcflag_t control = hardwareFlow ? CRTSCTS : 0;
    termios tty{};
    tty.c_iflag = parityCheck ? INPCK : 0;
    tty.c_cflag = CS8 | control;
    const CommDcb dcb = DcbFromTermios(tty, 9600);
    EXPECT_EQ((dcb.Flags & comm::DCB_PARITY_CHECK) != 0, parityCheck);
    termios settings = CookedTty();
    ASSERT_TRUE(MakeLineTermios(dcb, settings));
    EXPECT_EQ(settings.c_iflag & INPCK, 0u);
    EXPECT_EQ(settings.c_cflag & CRTSCTS, control);
}

std::string ReportedFlagsName(const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
    const auto [parityCheck, hardwareFlow] = info.param;
    return std::string(parityCheck ? "ParityCheck" : "NoParityCheck") +
           (hardwareFlow ? "_HardwareFlow" : "_NoHardwareFlow");
}

INSTANTIATE_TEST_SUITE_P(Flags, PosixLineReportedFlags,
                         testing::Combine(testing::Bool(), testing::Bool()), ReportedFlagsName);

// The counters after a read, against {1, 2, 3, 4, 5} before it, and the line errors they give.
struct CountersRow {
    const char* name;
    LineCounters after;
    uint32_t errors;
};

void PrintTo(const CountersRow& row, std::ostream* out) {
    *out << row.name;
}

const CountersRow kCounters[] = {
    {"none moved", {1, 2, 3, 4, 5}, 0},
    {"overrun", {2, 2, 3, 4, 5}, comm::CE_OVERRUN},
    {"buffer overrun", {1, 3, 3, 4, 5}, comm::CE_RXOVER},
    {"parity", {1, 2, 4, 4, 5}, comm::CE_RXPARITY},
    {"frame", {1, 2, 3, 5, 5}, comm::CE_FRAME},
    {"break", {1, 2, 3, 4, 6}, comm::CE_BREAK},
    {"all moved", {9, 9, 9, 9, 9}, 0x1F},
};

class PosixLineCounters : public testing::TestWithParam<CountersRow> {};

TEST_P(PosixLineCounters, EachCounterThatMovedGivesItsLineErrorFlag) {
    const LineCounters before{1, 2, 3, 4, 5};
    EXPECT_EQ(LineErrors(before, GetParam().after), GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(Counters, PosixLineCounters, testing::ValuesIn(kCounters), RowName());

// --- Letting go of the line ---------------------------------------------------------------------

// The state the kernel keeps of a tty with these local flags, read from a pty of its own.
LineState StateWithLocalFlags(tcflag_t localFlags) {
    const PtyMaster master = OpenPtyMaster();
    const int slave = open(master.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    LineState state;
    const bool read = slave >= 0 && tcgetattr(slave, &settings) == 0;
    settings.c_lflag = localFlags;
    const bool saved =
        read && tcsetattr(slave, TCSANOW, &settings) == 0 && SaveLineState(slave, state);
    close(slave);
    close(master.fd);
    EXPECT_TRUE(saved) << "no pty to take the state from";
    return state;
}

bool SameState(const LineState& a, const LineState& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

class RecordedRelease : public LineRelease {
public:
    void SetState(const LineState& state) override {
        steps.push_back("set state");
        states.push_back(state);
    }
    void FlushInput() override { steps.push_back("flush input"); }
    void ClearExclusive() override { steps.push_back("clear exclusive"); }
    void Close() override { steps.push_back("close"); }

    std::vector<std::string> steps;
    std::vector<LineState> states;
};

struct FoundLineRow {
    const char* name;
    tcflag_t localFlags;
};

void PrintTo(const FoundLineRow& row, std::ostream* out) {
    *out << row.name;
}

const FoundLineRow kFoundLines[] = {
    {"cooked and echoing", ICANON | ISIG | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE},
    {"echoing line ends only", ICANON | ECHONL},
    // What "stty -echo" leaves: the flags that say how echo looks stay, and must come back.
    {"echo switched off", ICANON | ISIG | ECHOE | ECHOK | ECHOCTL | ECHOKE},
};

class PosixLineRelease : public testing::TestWithParam<FoundLineRow> {};

// Whatever the equipment sends while the line is still ours must not go back to it: the line
// echoes again only for the close itself, and nothing received before is left to be echoed
// then. A pty cannot show this: its line discipline outlives the close and echoes as found.
TEST_P(PosixLineRelease, EchoComesBackOnlyForTheCloseAndTheLineIsLeftAsFound) {
    const LineState found = StateWithLocalFlags(GetParam().localFlags);
    RecordedRelease line;
    ReleaseLine(line, found);
    EXPECT_EQ(line.steps, (std::vector<std::string>{"set state", "clear exclusive", "flush input",
                                                    "set state", "close"}));
    ASSERT_EQ(line.states.size(), 2u);
    EXPECT_TRUE(SameState(line.states[0], WithoutEcho(found))) << "echoing before the close";
    EXPECT_TRUE(SameState(line.states[1], found)) << "not left as found";
}

INSTANTIATE_TEST_SUITE_P(Lines, PosixLineRelease, testing::ValuesIn(kFoundLines), RowName());

// The quiet state differs from the found one only in its echo flags.
TEST(PosixLineTest, ALineWithoutEchoKeepsEverythingElse) {
    const tcflag_t others = ICANON | ISIG | IEXTEN;
    const LineState found =
        StateWithLocalFlags(others | ECHO | ECHONL | ECHOE | ECHOK | ECHOKE | ECHOCTL | ECHOPRT);
    EXPECT_TRUE(SameState(WithoutEcho(found), StateWithLocalFlags(others)));
}

}  // namespace
