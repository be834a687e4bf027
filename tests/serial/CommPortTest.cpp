// The port object over the scripted device: exact device calls, DCB and time-out values,
// states, messages and the transfer rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iomanip>
#include <latch>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "AtOnce.h"
#include "CaseName.h"
#include "CommDeviceFake.h"
#include "CommPorts.h"

namespace {

using Calls = std::vector<std::string>;
using std::chrono::milliseconds;

// The device record of one successful opening, in order. It holds no GetLastError, because that
// call shows up only after a failure. The tests that let a read or a write open the port compare
// against it too, so a change to the opening sequence is made here once. Handle 1 is the first one
// a fresh fake gives out, and 15 is the sum of the Win32 purge flags 1, 2, 4 and 8: abort and
// clear, for both directions.
const Calls kOpenCalls = {"CreateFile(\\\\.\\COM1)", "GetCommState(1)",   "SetCommState(1)",
                          "SetCommTimeouts(1)",      "ClearCommError(1)", "ClearCommBreak(1)",
                          "PurgeComm(1, 15)"};

// The exception an action throws: its exact class and its message.
struct Raised {
    // Stays null when the action threw nothing. Pointing at the type_info is fine after the
    // exception is gone, since those objects live until the program ends.
    const std::type_info* type = nullptr;
    std::string message;
};

// Runs the action and turns its exception into a value, so that class and message can be compared
// after the catch block. Something thrown that does not derive from std::exception is not caught
// here and goes on to the test framework.
Raised RaisedBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        // The catch is by reference, so typeid gives the class that was really thrown, not
        // std::exception. The text is copied into a string because what() dies with the exception.
        return {&typeid(e), e.what()};
    }
    return {};
}

// Stricter than EXPECT_THROW, which would also accept a class derived from the expected one: an
// EReadTimeout does not pass here for an EReadError.
void ExpectRaised(const Raised& raised, const std::type_info& type, const std::string& message) {
    // An ASSERT leaves only this helper, so the calling test goes on with its next line. It has to
    // come first because the check below it dereferences the pointer.
    ASSERT_NE(raised.type, nullptr) << "nothing was raised, expected: " << message;
    EXPECT_EQ(raised.type->name(), std::string(type.name()));
    EXPECT_EQ(raised.message, message);
}

// Gives each test a closed port on a fresh fake. The pointer is shared, so the test can script the
// device and read its record while the port uses it. The device must be declared before the port:
// the port is built from it, and as members are destroyed in reverse order the port still has it
// while closing.
class CommPortTest : public testing::Test {
protected:
    // Leaves the port open on its handle with an empty record, so a test sees only what its own
    // steps caused. Clearing empties the recorded calls and also the recorded line states and
    // time-outs, which is why later tests can look at index 0 for their own first entry.
    void OpenAndClearRecord() {
        port.Open();
        device->ClearRecord();
    }

    std::shared_ptr<CommDeviceFake> device = std::make_shared<CommDeviceFake>();
    TCommPort port{device};
};

// --- Creation, opening, the state table -------------------------------------------------------

TEST_F(CommPortTest, NewPortIsClosedWithDefaultSettingsAndTouchesNoDevice) {
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetPortName(), "COM1");
    EXPECT_EQ(port.GetBaudRate(), 9600);
    EXPECT_EQ(port.GetParity(), 'N');
    EXPECT_EQ(port.GetDataBits(), 8);
    EXPECT_EQ(port.GetStopBits(), 0);
    EXPECT_EQ(port.ReadTimeout(), 0u);
    EXPECT_EQ(port.LastError(), 0u);
    EXPECT_EQ(port.CommErrors(), 0u);
    EXPECT_TRUE(device->calls.empty());
}

TEST_F(CommPortTest, OpenConfiguresInOrderAndOpenOnAnOpenPortMakesNoDeviceCall) {
    port.Open();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(device->calls, kOpenCalls);

    device->ClearRecord();
    port.Open();
    EXPECT_TRUE(device->calls.empty());
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(CommPortTest, CloseAndDestructionCloseTheHandleOnce) {
    // Closing a port that was never opened must not reach the device, as there is no handle to
    // close.
    port.Close();
    EXPECT_TRUE(device->calls.empty());

    OpenAndClearRecord();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(device->calls, Calls{"CloseHandle(1)"});

    {
        // A second port on the same device. The fixture's port is closed by now, so the count of
        // open handles is that of this one alone, and only its destructor can bring it back to 0.
        TCommPort scoped(device);
        scoped.Open();
        EXPECT_EQ(device->OpenHandleCount(), 1u);
    }
    EXPECT_EQ(device->OpenHandleCount(), 0u);
}

// One setter call on an open port with default settings, and whether that call closes the port.
struct SetterRow {
    const char* name;
    std::function<void(TCommPort&)> change;
    bool closes;
};

// The "same" rows repeat the defaults: 9600, COM1, N and 0. A new rate, name or parity closes the
// port, while data bits and stop bits leave it open even when they change, here from 8 to 7 and
// from 0 to 2. Repeating the read time-out is not even sent to the device.
const SetterRow kSetters[] = {
    {"same rate", [](TCommPort& p) { p.SetBaudRate(9600); }, false},
    {"other rate", [](TCommPort& p) { p.SetBaudRate(19200); }, true},
    {"same name, other case", [](TCommPort& p) { p.SetPortName("com1"); }, false},
    {"other name", [](TCommPort& p) { p.SetPortName("com3"); }, true},
    {"same parity, other case", [](TCommPort& p) { p.SetParity('n'); }, false},
    {"other parity", [](TCommPort& p) { p.SetParity('e'); }, true},
    {"data bits", [](TCommPort& p) { p.SetDataBits(7); }, false},
    {"stop bits", [](TCommPort& p) { p.SetStopBits(2); }, false},
    {"same read time-out", [](TCommPort& p) { p.SetReadTimeout(0); }, false},
};

// GoogleTest finds this overload through the row's namespace and uses it in failure messages;
// without it the row would be printed as raw bytes.
void PrintTo(const SetterRow& row, std::ostream* out) {
    *out << row.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one the fixture already derives from.
class CommPortSetter : public CommPortTest, public testing::WithParamInterface<SetterRow> {};

TEST_P(CommPortSetter, ClosesOnlyWhenTheValueChanges) {
    const SetterRow& row = GetParam();
    OpenAndClearRecord();
    row.change(port);
    EXPECT_EQ(port.IsOpen(), !row.closes);
    // The whole record is compared, so a setter that keeps the port open must also make no device
    // call at all.
    EXPECT_EQ(device->calls, row.closes ? Calls{"CloseHandle(1)"} : Calls{});
}

INSTANTIATE_TEST_SUITE_P(Setters, CommPortSetter, testing::ValuesIn(kSetters), RowName());

TEST_F(CommPortTest, SettingsReachTheDeviceAtTheNextOpening) {
    OpenAndClearRecord();
    port.SetDataBits(7);
    port.SetStopBits(2);
    // Data bits and stop bits are only stored while the port is open; the device still works with
    // the former ones until something closes the port and it is opened again.
    EXPECT_TRUE(device->setStates.empty());

    port.SetBaudRate(19200);  // closes
    port.SetPortName("com3");
    // Drops the CloseHandle the new rate caused, so that the first call in the record is the
    // CreateFile of the next opening.
    device->ClearRecord();
    port.Open();
    EXPECT_EQ(device->calls.front(), "CreateFile(\\\\.\\COM3)");
    ASSERT_EQ(device->setStates.size(), 1u);
    EXPECT_EQ(device->setStates[0].BaudRate, 19200u);
    EXPECT_EQ(device->setStates[0].ByteSize, 7);
    EXPECT_EQ(device->setStates[0].StopBits, comm::TWOSTOPBITS);
    EXPECT_EQ(port.GetPortName(), "COM3");
}

// A port name as typed, and as the port stores it or names it in its error.
struct PortNameRow {
    const char* name;
    const char* upper;
};

void PrintTo(const PortNameRow& row, std::ostream* out) {
    *out << "name '" << row.name << "'";
}

// The number is checked but not rewritten: com01 becomes COM01 and not COM1.
const PortNameRow kAcceptedNames[] = {{"COM99", "COM99"}, {"com01", "COM01"}, {"Com7", "COM7"}};

// The number has to lie between 1 and 99 and the whole text has to match. COM0 and COM100 fall
// just outside the range, XCOM1 has something before the prefix, and the trailing space of the
// last row is enough to refuse it.
const PortNameRow kRejectedNames[] = {
    {"COM0", "COM0"},     {"COM100", "COM100"}, {"COM", "COM"},
    {"COMX", "COMX"},     {"lpt1", "LPT1"},     {"COM-1", "COM-1"},
    {"COM128", "COM128"}, {"XCOM1", "XCOM1"},   {"com1 ", "COM1 "}};

class CommPortNameAccepted : public CommPortTest,
                             public testing::WithParamInterface<PortNameRow> {};

TEST_P(CommPortNameAccepted, IsStoredInCapitals) {
    port.SetPortName(GetParam().name);
    EXPECT_EQ(port.GetPortName(), GetParam().upper);
}

INSTANTIATE_TEST_SUITE_P(Com1ToCom99, CommPortNameAccepted, testing::ValuesIn(kAcceptedNames),
                         RowName());

class CommPortNameRejected : public CommPortTest,
                             public testing::WithParamInterface<PortNameRow> {};

// A refused name still closes the port, so the port is opened first to make that visible. The
// message carries two names: the port's own, unchanged, in the prefix, and the refused one in
// capitals in the text.
TEST_P(CommPortNameRejected, RaisesKeepingTheOldName) {
    OpenAndClearRecord();
    ExpectRaised(RaisedBy([&] { port.SetPortName(GetParam().name); }), typeid(EInvalidOp),
                 std::string("Ошибка порта COM1: Порт ") + GetParam().upper + " не поддерживается");
    EXPECT_EQ(port.GetPortName(), "COM1");
    EXPECT_FALSE(port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(OtherNames, CommPortNameRejected, testing::ValuesIn(kRejectedNames),
                         RowName());

TEST_F(CommPortTest, ParityLettersAreAcceptedInEitherCaseAndOthersRaise) {
    port.SetParity('e');
    EXPECT_EQ(port.GetParity(), 'E');

    OpenAndClearRecord();
    // The refused letter is reported in capitals, x as X, because the case is changed before the
    // letter is looked up. As with a refused name, the old value stays and the port ends up
    // closed.
    ExpectRaised(RaisedBy([&] { port.SetParity('x'); }), typeid(EInvalidOp),
                 "Ошибка порта COM1: Символ X не поддерживается в качестве указателя четности");
    EXPECT_EQ(port.GetParity(), 'E');
    EXPECT_FALSE(port.IsOpen());
}

// A number the port is given or reports, and what it stores, sends or sets for it.
template <class Stored>
struct NumberRow {
    int32_t number;
    Stored stored;
};

template <class Stored>
void PrintTo(const NumberRow<Stored>& row, std::ostream* out) {
    *out << row.number;
}

// The call operator is a template so that one namer serves rows with signed and with unsigned
// stored values. The number goes through CaseName, since a text such as -300 cannot stand in a
// GoogleTest name, which allows only letters, digits and underscores.
struct NumberName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return CaseName(info.index, std::to_string(info.param.number));
    }
};

class CommPortStopBits : public CommPortTest,
                         public testing::WithParamInterface<NumberRow<int32_t>> {};

TEST_P(CommPortStopBits, CodesOutsideZeroToTwoStoreOneStopBit) {
    // Starts from 2 so that a setter that ignored the code would be noticed: for 3 and -1 the
    // expected 0 is also the default, and without this line doing nothing would pass.
    port.SetStopBits(2);
    port.SetStopBits(GetParam().number);
    EXPECT_EQ(port.GetStopBits(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Codes, CommPortStopBits,
                         testing::Values(NumberRow<int32_t>{0, 0}, NumberRow<int32_t>{1, 1},
                                         NumberRow<int32_t>{2, 2}, NumberRow<int32_t>{3, 0},
                                         NumberRow<int32_t>{-1, 0}),
                         NumberName());

TEST_F(CommPortTest, ReadTimeoutIsStoredWhenClosedAndPushedAtOnceWhenOpen) {
    // On a closed port the value is only remembered; the opening below sends it with the other
    // time-outs.
    port.SetReadTimeout(300);
    EXPECT_TRUE(device->calls.empty());
    port.Open();
    ASSERT_EQ(device->setTimeouts.size(), 1u);
    EXPECT_EQ(device->setTimeouts[0].ReadTotalTimeoutConstant, 300u);

    device->ClearRecord();
    port.SetReadTimeout(50);
    // An open port takes a new time-out without being closed or configured again, unlike a new
    // rate or parity.
    EXPECT_EQ(device->calls, Calls{"SetCommTimeouts(1)"});
    EXPECT_EQ(device->setTimeouts[0].ReadTotalTimeoutConstant, 50u);
    EXPECT_EQ(port.ReadTimeout(), 50u);
}

// --- Line settings and time-outs -----------------------------------------------------------------

// The flags of the DCB the device reports, and those the port sets.
struct DcbFlagsRow {
    uint32_t reported;
    uint32_t written;
};

void PrintTo(const DcbFlagsRow& row, std::ostream* out) {
    *out << "flags 0x" << std::hex << row.reported;
}

class CommPortDcb : public CommPortTest, public testing::WithParamInterface<DcbFlagsRow> {};

// Opening reads the device's DCB, changes it and writes it back. Limits and the first reserved
// word come through as reported; rate, byte size, parity and stop bits come from the port; the
// special characters and the last reserved word are written as 0.
TEST_P(CommPortDcb, KeepsWhatTheDeviceReportedExceptTheFieldsTheLineNeeds) {
    const auto [reported, written] = GetParam();
    CommDcb& dcb = device->reportedDcb;
    // The reported values are odd and non-zero on purpose of the checks below: a field that was
    // kept, replaced or cleared then gives three different results.
    dcb.DCBlength = 99;
    dcb.BaudRate = 1;
    dcb.Flags = reported;
    dcb.wReserved = 0x1234;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.XonChar = 17;
    dcb.XoffChar = 19;
    dcb.ErrorChar = '?';
    dcb.EofChar = 26;
    dcb.EvtChar = 10;
    dcb.wReserved1 = 0x5678;
    port.SetBaudRate(4800);
    port.SetDataBits(0x107);  // only the low byte reaches the device
    port.SetStopBits(1);
    port.SetParity('m');
    port.Open();

    ASSERT_EQ(device->setStates.size(), 1u);
    const CommDcb& set = device->setStates[0];
    // The length is set by the port to the size of the Win32 DCB, 28 bytes, and the 99 the device
    // reported is dropped.
    EXPECT_EQ(set.DCBlength, 28u);
    EXPECT_EQ(set.BaudRate, 4800u);
    // The rows agree with one rule: clear 0x6060, then set 0x1011, and keep the other bits. For
    // 0xA5A5 the clearing gives 0x8585 and the setting 0x9595. In the Win32 layout this turns on
    // binary mode, DTR and RTS, and turns off DSR sensitivity and abort on error.
    EXPECT_EQ(set.Flags, written);
    EXPECT_EQ(set.wReserved, 0x1234);
    EXPECT_EQ(set.XonLim, 2048);
    EXPECT_EQ(set.XoffLim, 512);
    EXPECT_EQ(set.ByteSize, 7);
    EXPECT_EQ(set.Parity, 3);
    EXPECT_EQ(set.StopBits, 1);
    EXPECT_EQ(set.XonChar, 0);
    EXPECT_EQ(set.XoffChar, 0);
    EXPECT_EQ(set.ErrorChar, 0);
    EXPECT_EQ(set.EofChar, 0);
    EXPECT_EQ(set.EvtChar, 0);
    EXPECT_EQ(set.wReserved1, 0);
}

INSTANTIATE_TEST_SUITE_P(ReportedFlags, CommPortDcb,
                         testing::Values(DcbFlagsRow{0x00000000, 0x00001011},
                                         DcbFlagsRow{0xFFFFFFFF, 0xFFFF9F9F},
                                         DcbFlagsRow{0x0000A5A5, 0x00009595}),
                         [](const testing::TestParamInfo<DcbFlagsRow>& info) {
                             // Eight digits with leading zeros, so 0xA5A5 gives Flags0000A5A5. The
                             // names stay distinct as long as no two rows report the same flags.
                             std::ostringstream name;
                             name << "Flags" << std::uppercase << std::hex << std::setw(8)
                                  << std::setfill('0') << info.param.reported;
                             return name.str();
                         });

// Parity checking and CTS flow control are the equipment's, as the device reports them: no
// opening and no setter changes them, whatever the device reported.
constexpr uint32_t kEquipmentFlags = comm::DCB_PARITY_CHECK | comm::DCB_OUTX_CTS_FLOW;

struct EquipmentFlagsRow {
    const char* name;
    uint32_t reported;
};

void PrintTo(const EquipmentFlagsRow& row, std::ostream* out) {
    *out << row.name;
}

// The rows go through the combinations of the two bits, so a bit that is wrongly set is noticed as
// well as one that is wrongly cleared.
const EquipmentFlagsRow kEquipmentFlagRows[] = {
    {"neither", 0u},
    {"parity check", comm::DCB_PARITY_CHECK},
    {"CTS flow", comm::DCB_OUTX_CTS_FLOW},
    {"both", kEquipmentFlags},
};

class CommPortEquipmentFlags : public CommPortTest,
                               public testing::WithParamInterface<EquipmentFlagsRow> {};

TEST_P(CommPortEquipmentFlags, SurviveOpenAndEverySetter) {
    const uint32_t reported = GetParam().reported;
    // The order matters, since the settings pile up on one port. A new rate, parity or name closes
    // the port by itself, so the Open after it configures the device again. The read time-out step
    // leaves the port open: that Open makes no call, and the check looks at the last state written
    // once more.
    const std::vector<std::pair<const char*, std::function<void(TCommPort&)>>> steps = {
        {"open", [](TCommPort&) {}},
        {"speed", [](TCommPort& p) { p.SetBaudRate(19200); }},
        {"parity", [](TCommPort& p) { p.SetParity('E'); }},
        {"data bits",
         [](TCommPort& p) {
             p.SetDataBits(7);
             // New data bits do not close the port. Without this Close the following Open would do
             // nothing and the new setting would never be sent; the stop bits step needs its Close
             // for the same reason.
             p.Close();
         }},
        {"stop bits",
         [](TCommPort& p) {
             p.SetStopBits(2);
             p.Close();
         }},
        {"read time-out", [](TCommPort& p) { p.SetReadTimeout(500); }},
        {"port name", [](TCommPort& p) { p.SetPortName("COM2"); }},
    };
    device->reportedDcb.Flags = reported;
    // Each step opens the port its former steps left.
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        step(port);
        port.Open();
        ASSERT_FALSE(device->setStates.empty());
        // The mask leaves out the bits that opening sets for itself, such as DTR and RTS, so the
        // rest can be compared with the reported value directly.
        EXPECT_EQ(device->setStates.back().Flags & kEquipmentFlags, reported);
        // The device reports what it was set to, as a real one does.
        device->reportedDcb = device->setStates.back();
    }
}

INSTANTIATE_TEST_SUITE_P(Reported, CommPortEquipmentFlags, testing::ValuesIn(kEquipmentFlagRows),
                         RowName());

struct ParityCodeRow {
    char letter;
    uint8_t code;
};

void PrintTo(const ParityCodeRow& row, std::ostream* out) {
    *out << "parity " << row.letter;
}

class CommPortParityCode : public CommPortTest,
                           public testing::WithParamInterface<ParityCodeRow> {};

TEST_P(CommPortParityCode, LetterGivesTheWin32ParityCode) {
    port.SetParity(GetParam().letter);
    port.Open();
    // The codes are those of Win32, from NOPARITY as 0 to SPACEPARITY as 4.
    EXPECT_EQ(device->setStates.back().Parity, GetParam().code);
    port.Close();
}

INSTANTIATE_TEST_SUITE_P(Letters, CommPortParityCode,
                         testing::Values(ParityCodeRow{'N', 0}, ParityCodeRow{'O', 1},
                                         ParityCodeRow{'E', 2}, ParityCodeRow{'M', 3},
                                         ParityCodeRow{'S', 4}),
                         [](const testing::TestParamInfo<ParityCodeRow>& info) {
                             return std::string(1, info.param.letter);
                         });

class CommPortReadMultiplier : public CommPortTest,
                               public testing::WithParamInterface<NumberRow<uint32_t>> {};

// Writes get the same time per byte, and two seconds more, so that equipment holding the line
// through flow control cannot hang a send.
TEST_P(CommPortReadMultiplier, IsTwoCharacterTimesPerByteForReadsAndWrites) {
    port.SetReadTimeout(300);
    port.SetBaudRate(GetParam().number);
    port.Open();
    const CommTimeouts& set = device->setTimeouts.back();
    // In Win32 an interval of 0 means that gaps between bytes are not timed; only the total time
    // limits a read.
    EXPECT_EQ(set.ReadIntervalTimeout, 0u);
    // The expected values fit ten bits a character and whole milliseconds: 10000 divided by the
    // rate, rounded down, at least 1, then doubled. 1200 gives 8 and so 16; 110 gives 90 and so
    // 180; 14400 gives 0, raised to 1, and so 2. Doubling comes after the rounding: the other way
    // round, 110 would give 181.
    EXPECT_EQ(set.ReadTotalTimeoutMultiplier, GetParam().stored);
    // Win32 adds this constant to the multiplier times the bytes asked for. At 9600 a read of 10
    // bytes may take 2 * 10 + 300 = 320 ms.
    EXPECT_EQ(set.ReadTotalTimeoutConstant, 300u);
    EXPECT_EQ(set.WriteTotalTimeoutMultiplier, GetParam().stored);
    // Does not depend on the read time-out of 300 set above: writing 10 bytes at 9600 may take 2 *
    // 10 + 2000 = 2020 ms.
    EXPECT_EQ(set.WriteTotalTimeoutConstant, 2000u);
    port.Close();
}

// A rate of 0 or below has no character time and counts as a fast line.
const NumberRow<uint32_t> kMultipliers[] = {{1200, 16}, {2400, 8},  {4800, 4},   {9600, 2},
                                            {14400, 2}, {19200, 2}, {115200, 2}, {110, 180},
                                            {0, 2},     {-300, 2}};

INSTANTIATE_TEST_SUITE_P(Rates, CommPortReadMultiplier, testing::ValuesIn(kMultipliers),
                         NumberName());

// --- Failures of opening and configuring --------------------------------------------------------

struct OpenFailureRow {
    uint32_t code;
    std::string systemText;
    std::string message;
};

// Codes 2 and 5 have wording of the port's own, so the system text is not needed. Other system
// texts lose their trailing dots and white space before the code is added. The %s in one of them
// must come out unchanged, so system text may not be used as a format. The last code is above the
// signed 32-bit range and would print as -294967296 if it were taken as signed.
const OpenFailureRow kOpenFailures[] = {
    {2, "", "Ошибка порта COM7: Порт не установлен в системе. Код ошибки 2"},
    {5, "", "Ошибка порта COM7: Порт занят. Код ошибки 5"},
    {13, "Permission denied.\r\n", "Ошибка порта COM7: Permission denied. Код ошибки 13"},
    {31, "Odd %s text . .\t \r\n", "Ошибка порта COM7: Odd %s text. Код ошибки 31"},
    {4000000000u, "Unknown", "Ошибка порта COM7: Unknown. Код ошибки 4000000000"},
};

void PrintTo(const OpenFailureRow& row, std::ostream* out) {
    *out << "code " << row.code;
}

class CommPortOpenFailure : public CommPortTest,
                            public testing::WithParamInterface<OpenFailureRow> {};

TEST_P(CommPortOpenFailure, NamesTheCauseByCodeAndLeavesThePortClosed) {
    const OpenFailureRow& row = GetParam();
    port.SetPortName("COM7");
    device->openError = row.code;
    device->messageText = row.systemText;
    ExpectRaised(RaisedBy([&] { port.Open(); }), typeid(ESystemError), row.message);
    EXPECT_FALSE(port.IsOpen());
    // The code stays readable after the exception, for callers that decide by number and not by
    // text.
    EXPECT_EQ(port.LastError(), row.code);
}

INSTANTIATE_TEST_SUITE_P(Codes, CommPortOpenFailure, testing::ValuesIn(kOpenFailures),
                         [](const testing::TestParamInfo<OpenFailureRow>& info) {
                             return "Code" + std::to_string(info.param.code);
                         });

TEST_F(CommPortTest, RefusedLineSettingsLeaveThePortOpenUntilItIsClosed) {
    device->setStateError = 31;
    ExpectRaised(RaisedBy([&] { port.Open(); }), typeid(ESystemError),
                 "Ошибка порта COM1: Не удается задать параметры. Код ошибки 31");
    // The handle was obtained before the settings were refused, so the port counts as open
    // although it is not configured. The exception comes before the time-outs are sent, hence none
    // in the record.
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(device->setTimeouts.empty());

    device->ClearRecord();
    // Open looks only at whether the port is open, so calling it again does not retry the
    // settings. It takes a Close first, as done below.
    port.Open();
    EXPECT_TRUE(device->calls.empty());

    device->setStateError = 0;
    port.Close();
    port.Open();
    EXPECT_EQ(device->setStates.size(), 1u);
    EXPECT_EQ(device->setTimeouts.size(), 1u);
}

TEST_F(CommPortTest, RefusedTimeoutsRaiseFromOpenAndFromSetReadTimeout) {
    device->setTimeoutsError = 87;
    ExpectRaised(RaisedBy([&] { port.Open(); }), typeid(ESystemError),
                 "Ошибка порта COM1: Не удается задать таймауты. Код ошибки 87");
    EXPECT_TRUE(port.IsOpen());

    // A second code shows that each message carries the code of its own failure and not a
    // remembered one.
    device->setTimeoutsError = 88;
    ExpectRaised(RaisedBy([&] { port.SetReadTimeout(70); }), typeid(ESystemError),
                 "Ошибка порта COM1: Не удается задать таймауты. Код ошибки 88");
    // The value is stored before it is sent, so it stays even though the device refused it and the
    // call raised.
    EXPECT_EQ(port.ReadTimeout(), 70u);
}

// An error kind, and the exact class and message of what it raises.
struct ErrorKindRow {
    const char* name;
    int kind;
    const std::type_info* type;
    std::string message;
};

void PrintTo(const ErrorKindRow& row, std::ostream* out) {
    *out << row.name;
}

// The rows share one code and one argument, so the differences come from the kind alone. Only the
// system error appends the code, printed unsigned as 4294967295. An unknown kind raises EInvalidOp
// with a fixed text, without the port name or the given message.
const ErrorKindRow kErrorKinds[] = {
    {"read error", pekReadError, &typeid(EReadError),
     "Ошибка порта COM2: Порт COM9 не поддерживается"},
    {"read smash", pekReadSmash, &typeid(EReadSmash),
     "Ошибка порта COM2: Порт COM9 не поддерживается"},
    {"read time-out", pekReadTimeout, &typeid(EReadTimeout),
     "Ошибка порта COM2: Порт COM9 не поддерживается"},
    {"write error", pekWriteError, &typeid(EWriteError),
     "Ошибка порта COM2: Порт COM9 не поддерживается"},
    {"invalid op", pekInvalidOp, &typeid(EInvalidOp),
     "Ошибка порта COM2: Порт COM9 не поддерживается"},
    {"system error", pekSystemError, &typeid(ESystemError),
     "Ошибка порта COM2: Порт COM9 не поддерживается. Код ошибки 4294967295"},
    {"kind 6", 6, &typeid(EInvalidOp), "ComPort internal error 1"},
    {"kind -1", -1, &typeid(EInvalidOp), "ComPort internal error 1"},
};

class RaisePortErrorKind : public testing::TestWithParam<ErrorKindRow> {};

TEST_P(RaisePortErrorKind, RaisesItsClassWithThePortPrefix) {
    const ErrorKindRow& row = GetParam();
    ExpectRaised(RaisedBy([&] {
                     RaisePortError(static_cast<TPortErrorKind>(row.kind), "COM2", 0xFFFFFFFF,
                                    "Порт %s не поддерживается", {"COM9"});
                 }),
                 *row.type, row.message);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RaisePortErrorKind, testing::ValuesIn(kErrorKinds), RowName());

TEST(RaisePortErrorTest, ExceptionsFormTheirTree) {
    // Callers rely on this tree: a handler for EReadError also gets time-outs and damaged data,
    // and one for EError gets the write, operation and system errors too. The asserts are checked
    // at compile time; the last line checks the same with a real throw.
    static_assert(std::is_base_of_v<Exception, ERvError>);
    static_assert(std::is_base_of_v<ERvError, EError>);
    static_assert(std::is_base_of_v<EError, EReadError>);
    static_assert(std::is_base_of_v<EReadError, EReadTimeout>);
    static_assert(std::is_base_of_v<EReadError, EReadSmash>);
    static_assert(std::is_base_of_v<EError, EWriteError>);
    static_assert(std::is_base_of_v<EError, EInvalidOp>);
    static_assert(std::is_base_of_v<EError, ESystemError>);
    EXPECT_THROW(RaisePortError(pekReadSmash, "COM1", 0, "x"), EReadError);
}

// --- Reading
// --------------------------------------------------------------------------------------

TEST_F(CommPortTest, ReadOfZeroBytesOpensAndSucceedsWithoutAReadCall) {
    bool success = false;
    // A null buffer is allowed here because no byte is asked for. The flag starts as false, so the
    // true below has to come from Read.
    port.Read(nullptr, 0, success);
    EXPECT_TRUE(success);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(device->calls, kOpenCalls);
}

class CommPortQuietReadUnopened : public CommPortTest, public testing::WithParamInterface<bool> {};

// The quiet form keeps quiet only about the read itself; a port that cannot be opened raises all
// the same. Running with both values of the flag catches a Read that writes either one before it
// opens.
TEST_P(CommPortQuietReadUnopened, RaisesAndLeavesTheFlag) {
    const bool flag = GetParam();
    device->openError = 2;
    bool success = flag;
    uint8_t byte = 0;
    EXPECT_THROW(port.Read(&byte, 1, success), ESystemError);
    EXPECT_EQ(success, flag);
}

INSTANTIATE_TEST_SUITE_P(Flags, CommPortQuietReadUnopened, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "FlagSet" : "FlagClear";
                         });

TEST_F(CommPortTest, FullReadFillsTheBufferAndAsksForNothingElse) {
    OpenAndClearRecord();
    device->reads.push_back({{1, 2, 3}});
    uint8_t buffer[3] = {};
    port.Read(buffer, 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{1, 2, 3}));
    // A complete read asks neither for the last error nor for the line errors; those questions
    // belong to the short read.
    EXPECT_EQ(device->calls, Calls{"ReadFile(1, 3)"});
}

// The line errors and the code a short read leaves, and the exact class and message it raises.
struct ShortReadRow {
    const char* name;
    uint32_t lineErrors;
    uint32_t lastError;
    const std::type_info* type;
    std::string message;
};

void PrintTo(const ShortReadRow& row, std::ostream* out) {
    *out << row.name;
}

const char kSmash[] = "Ошибка порта COM1: Ошибка железа при приеме данных";
const char kTimeout[] = "Ошибка порта COM1: Ожидаемые данные не пришли";
const char kUnknown[] = "Ошибка порта COM1: Неизвестная ошибка при приеме данных";

// A receive error flag decides first, whatever the code: a framing error with 1121, itself a
// time-out code, is still damaged data. Without such a flag 1121 and 1460, the two Win32 time-out
// codes, mean that the data did not come. Any other code, 0 included, is an unknown error.
const ShortReadRow kShortReads[] = {
    {"frame 1121", comm::CE_FRAME, 1121, &typeid(EReadSmash), kSmash},
    {"receive overflow 0", comm::CE_RXOVER, 0, &typeid(EReadSmash), kSmash},
    {"overrun 1460", comm::CE_OVERRUN, 1460, &typeid(EReadSmash), kSmash},
    {"parity 87", comm::CE_RXPARITY, 87, &typeid(EReadSmash), kSmash},
    {"break 0", comm::CE_BREAK, 0, &typeid(EReadSmash), kSmash},
    {"no line error 1121", 0, 1121, &typeid(EReadTimeout), kTimeout},
    {"no line error 1460", 0, 1460, &typeid(EReadTimeout), kTimeout},
    // not a receive error flag
    {"other line flag 1121", 0x0100, 1121, &typeid(EReadTimeout), kTimeout},
    {"no line error 0", 0, 0, &typeid(EReadError), kUnknown},
    {"no line error 31", 0, 31, &typeid(EReadError), kUnknown},
};

class CommPortShortRead : public CommPortTest, public testing::WithParamInterface<ShortReadRow> {};

TEST_P(CommPortShortRead, IsClassifiedByLineErrorsThenByCode) {
    const ShortReadRow& row = GetParam();
    OpenAndClearRecord();
    // One byte arrives where two are asked for, which makes the read short; the code and the line
    // flags come from the row.
    device->reads.push_back({{9}, row.lastError, row.lineErrors});
    uint8_t buffer[2] = {};
    ExpectRaised(RaisedBy([&] { port.Read(buffer, 2); }), *row.type, row.message);
    // The byte that came is in the buffer even though the call raises.
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(port.LastError(), row.lastError);
    EXPECT_EQ(port.CommErrors(), row.lineErrors);
    EXPECT_TRUE(port.IsOpen());
    // HungUp is asked last, after the errors have been collected, and its answer decides whether
    // the port is closed. Here it says no, so no CloseHandle follows.
    EXPECT_EQ(device->calls, (Calls{"ReadFile(1, 2)", "GetLastError()", "GetLastError()",
                                    "ClearCommError(1)", "HungUp(1)"}));
}

INSTANTIATE_TEST_SUITE_P(LineErrorsAndCodes, CommPortShortRead, testing::ValuesIn(kShortReads),
                         RowName());

TEST_F(CommPortTest, QuietShortReadReportsFailureAndKeepsWhatArrived) {
    OpenAndClearRecord();
    device->reads.push_back({{7}, 1121, comm::CE_FRAME});
    uint8_t buffer[3] = {};
    // Starts as true so that the false below must have been written by Read. The line errors are
    // collected in the quiet form as well, so the caller can still find out why the read fell
    // short.
    bool success = true;
    port.Read(buffer, 3, success);
    EXPECT_FALSE(success);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(port.CommErrors(), comm::CE_FRAME);
    EXPECT_TRUE(port.IsOpen());
}

// A quiet read reports the hang-up by its result, any other by raising.
class CommPortHangUp : public CommPortTest, public testing::WithParamInterface<bool> {};

TEST_P(CommPortHangUp, DuringAReadClosesThePortAndTheNextTransferReopens) {
    const bool quiet = GetParam();
    OpenAndClearRecord();
    // Kept now because the port loses this handle during the read; the test needs its number to
    // name the closing call and to recognise the new handle afterwards.
    const CommHandle handle = device->LastHandle();
    device->reads.push_back({{}, comm::ERROR_DEVICE_NOT_CONNECTED, 0, true});
    uint8_t byte = 0;
    if (quiet) {
        bool success = true;
        port.Read(&byte, 1, success);
        EXPECT_FALSE(success);
    } else {
        // The code for a missing device is not a time-out and no line flag is set, so the hang-up
        // falls into the unknown kind. The class alone does not tell a caller that the port is now
        // closed.
        ExpectRaised(RaisedBy([&] { port.Read(&byte, 1); }), typeid(EReadError),
                     "Ошибка порта COM1: Неизвестная ошибка при приеме данных");
    }
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(device->calls.back(), "CloseHandle(" + std::to_string(handle) + ")");
    EXPECT_EQ(device->OpenHandleCount(), 0u);

    // The script for the read that follows. That read opens the port itself, and the next handle
    // number proves it is a new opening and not the old handle in use again.
    device->reads.push_back({{5}});
    port.Read(&byte, 1);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(byte, 5);
    EXPECT_EQ(device->LastHandle(), handle + 1);
}

INSTANTIATE_TEST_SUITE_P(Reads, CommPortHangUp, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Quiet" : "Raising";
                         });

// --- ReadWithTimeout
// -------------------------------------------------------------------------------

struct TemporaryTimeoutRow {
    const char* name;
    std::function<void(CommDeviceFake&)> script;
    bool quiet;
    bool raises;
    // Compared only for rows that do not raise, since otherwise ReadWithTimeout returns nothing.
    bool result;
    std::vector<uint32_t> constantsSet;  // what reached the device, in order
};

void PrintTo(const TemporaryTimeoutRow& row, std::ostream* out) {
    *out << row.name;
}

// The port starts closed, so the 10 is what the opening sends, and the 300 after it is the
// restoring. After a hang-up the port is closed and the 300 is only stored, which leaves {10}.
// When the opening fails no time-out reaches the device, and the call raises even in the quiet
// form.
const TemporaryTimeoutRow kTemporaryTimeouts[] = {
    {"all bytes arrive",
     [](CommDeviceFake& d) { d.reads.push_back({{1}}); },
     true,
     false,
     true,
     {10, 300}},
    {"all bytes arrive, raising",
     [](CommDeviceFake& d) { d.reads.push_back({{1}}); },
     false,
     false,
     true,
     {10, 300}},
    {"nothing arrives", [](CommDeviceFake&) {}, true, false, false, {10, 300}},
    {"nothing arrives, raising", [](CommDeviceFake&) {}, false, true, false, {10, 300}},
    {"line error, raising",
     [](CommDeviceFake& d) {
         d.reads.push_back({{}, 0, comm::CE_BREAK});  // no byte, a break on the line
     },
     false,
     true,
     false,
     {10, 300}},
    {"hang-up",
     [](CommDeviceFake& d) {
         d.reads.push_back({{}, 1167, 0, true});  // no byte, the device gone
     },
     true,
     false,
     false,
     {10}},
    {"port does not open", [](CommDeviceFake& d) { d.openError = 2; }, true, true, false, {}},
    {"port does not open, raising",
     [](CommDeviceFake& d) { d.openError = 2; },
     false,
     true,
     false,
     {}},
};

class CommPortReadWithTimeout : public CommPortTest,
                                public testing::WithParamInterface<TemporaryTimeoutRow> {};

TEST_P(CommPortReadWithTimeout, RestoresTheFormerTimeout) {
    const TemporaryTimeoutRow& row = GetParam();
    port.SetReadTimeout(300);
    row.script(*device);
    uint8_t byte = 0;
    bool result = false;
    const Raised raised = RaisedBy([&] { result = port.ReadWithTimeout(&byte, 1, 10, row.quiet); });
    EXPECT_EQ(raised.type != nullptr, row.raises) << raised.message;
    if (!row.raises) {
        EXPECT_EQ(result, row.result);
    }
    // Holds for every row, whether the call returned or raised and whether the port is still open.
    EXPECT_EQ(port.ReadTimeout(), 300u);
    std::vector<uint32_t> constants;
    for (const CommTimeouts& t : device->setTimeouts) {
        constants.push_back(t.ReadTotalTimeoutConstant);
    }
    EXPECT_EQ(constants, row.constantsSet);
}

INSTANTIATE_TEST_SUITE_P(Paths, CommPortReadWithTimeout, testing::ValuesIn(kTemporaryTimeouts),
                         RowName());

TEST_F(CommPortTest, ReadWithTimeoutOnAnOpenPortWritesTheTimeoutsOnlyWhenTheyDiffer) {
    // The stored time-out already equals the temporary one, so there is nothing to set before the
    // read and nothing to restore after it.
    port.SetReadTimeout(10);
    OpenAndClearRecord();
    device->reads.push_back({{1}});
    uint8_t byte = 0;
    EXPECT_TRUE(port.ReadWithTimeout(&byte, 1, 10, true));
    EXPECT_EQ(device->calls, Calls{"ReadFile(1, 1)"});
}

TEST_F(CommPortTest, TemporaryTimeoutThatCannotBeSetStaysStoredAndNothingIsRead) {
    OpenAndClearRecord();
    device->setTimeoutsError = 87;
    uint8_t byte = 0;
    EXPECT_THROW(port.ReadWithTimeout(&byte, 1, 10, true), ESystemError);
    // The former value was 0. The temporary 10 is stored before the device refuses it, as in
    // SetReadTimeout, and the exception leaves before any restoring, so the port keeps 10. The
    // record ends without a ReadFile.
    EXPECT_EQ(port.ReadTimeout(), 10u);
    EXPECT_EQ(device->calls, (Calls{"SetCommTimeouts(1)", "GetLastError()"}));
}

// --- Writing, purging, waiting bytes
// ---------------------------------------------------------------

using WriteTest = CommPortTest;

TEST_F(WriteTest, WriteOpensSendsAndFlushes) {
    const uint8_t bytes[] = {148, 0};
    port.Write(bytes, 2);
    EXPECT_EQ(device->written, (std::vector<uint8_t>{148, 0}));
    // Write opens a closed port by itself, so its record is a full opening followed by the
    // transfer. The flush comes after the bytes are handed over, because a WriteFile that succeeds
    // does not yet mean they have left.
    Calls expected = kOpenCalls;
    expected.insert(expected.end(), {"WriteFile(1, 2)", "FlushFileBuffers(1)"});
    EXPECT_EQ(device->calls, expected);
}

TEST_F(WriteTest, ShortWriteRaisesWithoutFlush) {
    OpenAndClearRecord();
    // The device takes one byte of three. That is a failure in itself, so the flush is skipped and
    // the error is collected at once.
    device->writeAccepts = 1;
    device->writeError = 1117;
    const uint8_t bytes[] = {1, 2, 3};
    ExpectRaised(RaisedBy([&] { port.Write(bytes, 3); }), typeid(EWriteError),
                 "Ошибка порта COM1: Ошибка железа при отправке данных");
    EXPECT_EQ(device->calls,
              (Calls{"WriteFile(1, 3)", "GetLastError()", "ClearCommError(1)", "HungUp(1)"}));
    EXPECT_EQ(port.LastError(), 1117u);
    EXPECT_TRUE(port.IsOpen());

    // The same short write again, now with the line gone: the exception has the same class, but
    // the HungUp answer closes the port.
    device->writeHangUp = true;
    EXPECT_THROW(port.Write(bytes, 3), EWriteError);
    EXPECT_FALSE(port.IsOpen());
}

// A wait for the bytes to leave that fails: they ran out of the write time-out (flow control
// holding the line) and the device threw them away, or it cannot say whether they left (the line
// hung up meanwhile, the driver refused to answer). Either way the send is not known to have
// happened, and the console must not record it as sent.
struct FlushFailureRow {
    const char* name;
    uint32_t error;
};

void PrintTo(const FlushFailureRow& row, std::ostream* out) {
    *out << row.name;
}

const FlushFailureRow kFlushFailures[] = {
    {"time-out", comm::ERROR_COUNTER_TIMEOUT},
    {"device not ready", 21},
    {"not connected", comm::ERROR_DEVICE_NOT_CONNECTED},
};

class WriteFlushFailure : public WriteTest, public testing::WithParamInterface<FlushFailureRow> {};

TEST_P(WriteFlushFailure, IsAFailedWrite) {
    OpenAndClearRecord();
    device->flushError = GetParam().error;
    const uint8_t bytes[] = {1, 2, 3};
    ExpectRaised(RaisedBy([&] { port.Write(bytes, 3); }), typeid(EWriteError),
                 "Ошибка порта COM1: Ошибка железа при отправке данных");
    // WriteFile took the three bytes, so the failure comes from the flush alone. From there on the
    // calls are the same as after a short write.
    EXPECT_EQ(device->calls, (Calls{"WriteFile(1, 3)", "FlushFileBuffers(1)", "GetLastError()",
                                    "ClearCommError(1)", "HungUp(1)"}));
    EXPECT_EQ(port.LastError(), GetParam().error);
    // True even for the row with the code for a missing device: the code does not close the port,
    // only the answer to HungUp does.
    EXPECT_TRUE(port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Errors, WriteFlushFailure, testing::ValuesIn(kFlushFailures), RowName());

TEST_F(WriteTest, WriteOnAPortASetterClosedReopensWithTheCurrentSettings) {
    OpenAndClearRecord();
    port.SetBaudRate(2400);
    const uint8_t byte = 191;
    port.Write(&byte, 1);
    ASSERT_EQ(device->setStates.size(), 1u);
    EXPECT_EQ(device->setStates[0].BaudRate, 2400u);
    // The call at index 0 is the CloseHandle caused by the new rate, so the opening made by Write
    // starts at index 1.
    EXPECT_EQ(device->calls[1], "CreateFile(\\\\.\\COM1)");
    EXPECT_EQ(device->written, std::vector<uint8_t>{191});
}

TEST_F(CommPortTest, PurgeEmptiesBothQueuesAndNeverOpens) {
    port.Purge();
    // On a closed port the call is still made, with the invalid handle -1, instead of being
    // skipped or opening the port.
    EXPECT_EQ(device->calls, Calls{"PurgeComm(-1, 15)"});
    EXPECT_FALSE(port.IsOpen());

    OpenAndClearRecord();
    port.Purge();
    EXPECT_EQ(device->calls, Calls{"PurgeComm(1, 15)"});
}

TEST_F(CommPortTest, BytesWaitingAsksAnOpenDeviceOnlyAndNeverOpens) {
    device->bytesWaiting = 5;
    // The device has 5 bytes ready, yet a closed port answers 0 without asking it. This differs
    // from Purge, which calls the device in either state.
    EXPECT_EQ(port.BytesWaiting(), 0);
    EXPECT_TRUE(device->calls.empty());

    OpenAndClearRecord();
    EXPECT_EQ(port.BytesWaiting(), 5);
    EXPECT_EQ(device->calls, Calls{"BytesWaiting(1)"});
}

// --- Threads -------------------------------------------------------------------------------------

TEST_F(CommPortTest, TwoThreadsOpeningASlowDeviceOpenItOnce) {
    // Slow device calls keep the first opening under way when the second thread arrives. If the
    // check for an open port and the opening were not one step under a lock, both threads would
    // find it closed and CreateFile would be recorded twice.
    device->slowness = milliseconds(20);
    RunTwiceAtOnce([&] { port.Open(); });
    EXPECT_EQ(device->OpenHandleCount(), 1u);
    EXPECT_EQ(std::count(device->calls.begin(), device->calls.end(), "CreateFile(\\\\.\\COM1)"), 1);
}

TEST_F(CommPortTest, CloseWaitsForTheReadThatUsesTheHandle) {
    OpenAndClearRecord();
    device->slowness = milliseconds(50);
    device->reads.push_back({{1}});
    std::latch reading(1);
    std::thread reader([&] {
        uint8_t byte = 0;
        // Signals before the read starts, as nothing can be signalled from inside it. The latch
        // therefore proves only that the thread runs; the short sleep below makes it likely, not
        // certain, that the read is under way when Close is called.
        reading.count_down();
        port.ReadWithTimeout(&byte, 1, 10, true);
    });
    reading.wait();
    std::this_thread::sleep_for(milliseconds(10));
    port.Close();
    // The record may be examined only after the join, when no other thread can still be adding to
    // it.
    reader.join();
    // Whichever came first, the read ran to its end (the time-out restored) on a live handle.
    const Calls& calls = device->calls;
    const auto read = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.starts_with("ReadFile");
    });
    // Both asserts guard the iterator: the next check dereferences the call after the read, which
    // must exist.
    ASSERT_NE(read, calls.end());
    ASSERT_NE(read + 1, calls.end());
    // The temporary 10 differs from the former 0, so restoring has to reach the device. A
    // CloseHandle in this place would mean that Close got in between the read and the restoring.
    EXPECT_TRUE((read + 1)->starts_with("SetCommTimeouts")) << *(read + 1);
    // One closing in either order: if Close came first, the read opened the port again, and that
    // handle is closed only when the fixture goes, after this count.
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(),
                      [](const std::string& call) { return call.starts_with("CloseHandle"); }),
        1);
}

}  // namespace
