// The port object over the scripted device: exact device calls, DCB and time-out values,
// states, messages and the transfer rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <memory>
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

const Calls kOpenCalls = {"CreateFile(\\\\.\\COM1)", "GetCommState(1)",   "SetCommState(1)",
                          "SetCommTimeouts(1)",      "ClearCommError(1)", "ClearCommBreak(1)",
                          "PurgeComm(1, 15)"};

// The exception an action throws: its exact class and its message.
struct Raised {
    const std::type_info* type = nullptr;
    std::string message;
};

Raised RaisedBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return {&typeid(e), e.what()};
    }
    return {};
}

void ExpectRaised(const Raised& raised, const std::type_info& type, const std::string& message) {
    ASSERT_NE(raised.type, nullptr) << "nothing was raised, expected: " << message;
    EXPECT_EQ(raised.type->name(), std::string(type.name()));
    EXPECT_EQ(raised.message, message);
}

class CommPortTest : public testing::Test {
protected:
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
    port.Close();
    EXPECT_TRUE(device->calls.empty());

    OpenAndClearRecord();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(device->calls, Calls{"CloseHandle(1)"});

    {
        TCommPort scoped(device);
        scoped.Open();
        EXPECT_EQ(device->OpenHandleCount(), 1u);
    }
    EXPECT_EQ(device->OpenHandleCount(), 0u);
}

struct SetterRow {
    const char* name;
    std::function<void(TCommPort&)> change;
    bool closes;
};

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

void PrintTo(const SetterRow& row, std::ostream* out) {
    *out << row.name;
}

class CommPortSetter : public CommPortTest, public testing::WithParamInterface<SetterRow> {};

TEST_P(CommPortSetter, ClosesOnlyWhenTheValueChanges) {
    const SetterRow& row = GetParam();
    OpenAndClearRecord();
    row.change(port);
    EXPECT_EQ(port.IsOpen(), !row.closes);
    EXPECT_EQ(device->calls, row.closes ? Calls{"CloseHandle(1)"} : Calls{});
}

INSTANTIATE_TEST_SUITE_P(Setters, CommPortSetter, testing::ValuesIn(kSetters), RowName());

TEST_F(CommPortTest, SettingsReachTheDeviceAtTheNextOpening) {
    OpenAndClearRecord();
    port.SetDataBits(7);
    port.SetStopBits(2);
    EXPECT_TRUE(device->setStates.empty());

    port.SetBaudRate(19200);  // closes
    port.SetPortName("com3");
    device->ClearRecord();
    port.Open();
    EXPECT_EQ(device->calls.front(), "CreateFile(\\\\.\\COM3)");
    ASSERT_EQ(device->setStates.size(), 1u);
    EXPECT_EQ(device->setStates[0].BaudRate, 19200u);
    EXPECT_EQ(device->setStates[0].ByteSize, 7);
    EXPECT_EQ(device->setStates[0].StopBits, comm::TWOSTOPBITS);
    EXPECT_EQ(port.GetPortName(), "COM3");
}

TEST_F(CommPortTest, PortNamesFromCom1ToCom99AreAcceptedAndOthersRaiseKeepingTheOldName) {
    const std::vector<std::pair<std::string, std::string>> accepted = {
        {"COM99", "COM99"}, {"com01", "COM01"}, {"Com7", "COM7"}};
    for (const auto& [name, stored] : accepted) {
        SCOPED_TRACE(name);
        TCommPort fresh(device);
        fresh.SetPortName(name);
        EXPECT_EQ(fresh.GetPortName(), stored);
    }

    const std::vector<std::pair<std::string, std::string>> rejected = {
        {"COM0", "COM0"},     {"COM100", "COM100"}, {"COM", "COM"},
        {"COMX", "COMX"},     {"lpt1", "LPT1"},     {"COM-1", "COM-1"},
        {"COM128", "COM128"}, {"XCOM1", "XCOM1"},   {"com1 ", "COM1 "}};
    for (const auto& [name, upper] : rejected) {
        SCOPED_TRACE(name);
        OpenAndClearRecord();
        ExpectRaised(RaisedBy([&] { port.SetPortName(name); }), typeid(EInvalidOp),
                     "Ошибка порта COM1: Порт " + upper + " не поддерживается");
        EXPECT_EQ(port.GetPortName(), "COM1");
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST_F(CommPortTest, ParityLettersAreAcceptedInEitherCaseAndOthersRaise) {
    port.SetParity('e');
    EXPECT_EQ(port.GetParity(), 'E');

    OpenAndClearRecord();
    ExpectRaised(RaisedBy([&] { port.SetParity('x'); }), typeid(EInvalidOp),
                 "Ошибка порта COM1: Символ X не поддерживается в качестве указателя четности");
    EXPECT_EQ(port.GetParity(), 'E');
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(CommPortTest, StopBitCodesOutsideZeroToTwoStoreOneStopBit) {
    const std::vector<std::pair<int32_t, int32_t>> rows = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
    for (const auto& [code, stored] : rows) {
        SCOPED_TRACE(code);
        port.SetStopBits(2);
        port.SetStopBits(code);
        EXPECT_EQ(port.GetStopBits(), stored);
    }
}

TEST_F(CommPortTest, ReadTimeoutIsStoredWhenClosedAndPushedAtOnceWhenOpen) {
    port.SetReadTimeout(300);
    EXPECT_TRUE(device->calls.empty());
    port.Open();
    ASSERT_EQ(device->setTimeouts.size(), 1u);
    EXPECT_EQ(device->setTimeouts[0].ReadTotalTimeoutConstant, 300u);

    device->ClearRecord();
    port.SetReadTimeout(50);
    EXPECT_EQ(device->calls, Calls{"SetCommTimeouts(1)"});
    EXPECT_EQ(device->setTimeouts[0].ReadTotalTimeoutConstant, 50u);
    EXPECT_EQ(port.ReadTimeout(), 50u);
}

// --- Line settings and time-outs -----------------------------------------------------------------

TEST_F(CommPortTest, DcbKeepsWhatTheDeviceReportedExceptTheFieldsTheLineNeeds) {
    const std::vector<std::pair<uint32_t, uint32_t>> flagRows = {
        {0x00000000, 0x00001011}, {0xFFFFFFFF, 0xFFFF9F9F}, {0x0000A5A5, 0x00009595}};
    for (const auto& [reported, written] : flagRows) {
        SCOPED_TRACE(reported);
        auto rowDevice = std::make_shared<CommDeviceFake>();
        CommDcb& dcb = rowDevice->reportedDcb;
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
        TCommPort rowPort(rowDevice);
        rowPort.SetBaudRate(4800);
        rowPort.SetDataBits(0x107);  // only the low byte reaches the device
        rowPort.SetStopBits(1);
        rowPort.SetParity('m');
        rowPort.Open();

        ASSERT_EQ(rowDevice->setStates.size(), 1u);
        const CommDcb& set = rowDevice->setStates[0];
        EXPECT_EQ(set.DCBlength, 28u);
        EXPECT_EQ(set.BaudRate, 4800u);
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
}

// Parity checking and CTS flow control are the equipment's, as the device reports them: no
// opening and no setter changes them, whatever the device reported.
TEST_F(CommPortTest, ParityCheckAndCtsFlowSurviveOpenAndEverySetter) {
    constexpr uint32_t kKept = comm::DCB_PARITY_CHECK | comm::DCB_OUTX_CTS_FLOW;
    const std::vector<std::pair<const char*, std::function<void(TCommPort&)>>> steps = {
        {"open", [](TCommPort&) {}},
        {"speed", [](TCommPort& p) { p.SetBaudRate(19200); }},
        {"parity", [](TCommPort& p) { p.SetParity('E'); }},
        {"data bits",
         [](TCommPort& p) {
             p.SetDataBits(7);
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
    for (const uint32_t reported : {0u, comm::DCB_PARITY_CHECK, comm::DCB_OUTX_CTS_FLOW, kKept}) {
        auto rowDevice = std::make_shared<CommDeviceFake>();
        rowDevice->reportedDcb.Flags = reported;
        TCommPort rowPort(rowDevice);
        for (const auto& [what, step] : steps) {
            SCOPED_TRACE(testing::Message() << reported << " " << what);
            step(rowPort);
            rowPort.Open();
            ASSERT_FALSE(rowDevice->setStates.empty());
            EXPECT_EQ(rowDevice->setStates.back().Flags & kKept, reported);
            // The device reports what it was set to, as a real one does.
            rowDevice->reportedDcb = rowDevice->setStates.back();
        }
    }
}

TEST_F(CommPortTest, ParityLettersGiveTheWin32ParityCodes) {
    const std::vector<std::pair<char, uint8_t>> rows = {
        {'N', 0}, {'O', 1}, {'E', 2}, {'M', 3}, {'S', 4}};
    for (const auto& [letter, code] : rows) {
        SCOPED_TRACE(letter);
        port.SetParity(letter);
        port.Open();
        EXPECT_EQ(device->setStates.back().Parity, code);
        port.Close();
    }
}

TEST_F(CommPortTest, ReadMultiplierIsTwoCharacterTimesPerByte) {
    // A rate of 0 or below has no character time and counts as a fast line.
    const std::vector<std::pair<int32_t, uint32_t>> rows = {
        {1200, 16}, {2400, 8},   {4800, 4},  {9600, 2}, {14400, 2},
        {19200, 2}, {115200, 2}, {110, 180}, {0, 2},    {-300, 2}};
    port.SetReadTimeout(300);
    for (const auto& [rate, multiplier] : rows) {
        SCOPED_TRACE(rate);
        port.SetBaudRate(rate);
        port.Open();
        const CommTimeouts& set = device->setTimeouts.back();
        EXPECT_EQ(set.ReadIntervalTimeout, 0u);
        EXPECT_EQ(set.ReadTotalTimeoutMultiplier, multiplier);
        EXPECT_EQ(set.ReadTotalTimeoutConstant, 300u);
        EXPECT_EQ(set.WriteTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(set.WriteTotalTimeoutConstant, 0u);
        port.Close();
    }
}

// --- Failures of opening and configuring --------------------------------------------------------

struct OpenFailureRow {
    uint32_t code;
    std::string systemText;
    std::string message;
};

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
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(device->setTimeouts.empty());

    device->ClearRecord();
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

    device->setTimeoutsError = 88;
    ExpectRaised(RaisedBy([&] { port.SetReadTimeout(70); }), typeid(ESystemError),
                 "Ошибка порта COM1: Не удается задать таймауты. Код ошибки 88");
    EXPECT_EQ(port.ReadTimeout(), 70u);
}

TEST(RaisePortErrorTest, EachKindRaisesItsClassWithThePortPrefix) {
    struct Row {
        int kind;
        const std::type_info& type;
        std::string message;
    };
    const std::vector<Row> rows = {
        {pekReadError, typeid(EReadError), "Ошибка порта COM2: Порт COM9 не поддерживается"},
        {pekReadSmash, typeid(EReadSmash), "Ошибка порта COM2: Порт COM9 не поддерживается"},
        {pekReadTimeout, typeid(EReadTimeout), "Ошибка порта COM2: Порт COM9 не поддерживается"},
        {pekWriteError, typeid(EWriteError), "Ошибка порта COM2: Порт COM9 не поддерживается"},
        {pekInvalidOp, typeid(EInvalidOp), "Ошибка порта COM2: Порт COM9 не поддерживается"},
        {pekSystemError, typeid(ESystemError),
         "Ошибка порта COM2: Порт COM9 не поддерживается. Код ошибки 4294967295"},
        {6, typeid(EInvalidOp), "ComPort internal error 1"},
        {-1, typeid(EInvalidOp), "ComPort internal error 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        ExpectRaised(RaisedBy([&] {
                         RaisePortError(static_cast<TPortErrorKind>(row.kind), "COM2", 0xFFFFFFFF,
                                        "Порт %s не поддерживается", {"COM9"});
                     }),
                     row.type, row.message);
    }
}

TEST(RaisePortErrorTest, ExceptionsFormTheirTree) {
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
    port.Read(nullptr, 0, success);
    EXPECT_TRUE(success);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(device->calls, kOpenCalls);
}

TEST_F(CommPortTest, QuietReadOnAPortThatDoesNotOpenRaisesAndLeavesTheFlag) {
    device->openError = 2;
    for (bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        bool success = flag;
        uint8_t byte = 0;
        EXPECT_THROW(port.Read(&byte, 1, success), ESystemError);
        EXPECT_EQ(success, flag);
    }
}

TEST_F(CommPortTest, FullReadFillsTheBufferAndAsksForNothingElse) {
    OpenAndClearRecord();
    device->reads.push_back({{1, 2, 3}});
    uint8_t buffer[3] = {};
    port.Read(buffer, 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(device->calls, Calls{"ReadFile(1, 3)"});
}

TEST_F(CommPortTest, ShortReadIsClassifiedByLineErrorsThenByCode) {
    struct Row {
        uint32_t lineErrors;
        uint32_t lastError;
        const std::type_info& type;
        std::string message;
    };
    const std::string smash = "Ошибка порта COM1: Ошибка железа при приеме данных";
    const std::string timeout = "Ошибка порта COM1: Ожидаемые данные не пришли";
    const std::string unknown = "Ошибка порта COM1: Неизвестная ошибка при приеме данных";
    const std::vector<Row> rows = {
        {comm::CE_FRAME, 1121, typeid(EReadSmash), smash},
        {comm::CE_RXOVER, 0, typeid(EReadSmash), smash},
        {comm::CE_OVERRUN, 1460, typeid(EReadSmash), smash},
        {comm::CE_RXPARITY, 87, typeid(EReadSmash), smash},
        {comm::CE_BREAK, 0, typeid(EReadSmash), smash},
        {0, 1121, typeid(EReadTimeout), timeout},
        {0, 1460, typeid(EReadTimeout), timeout},
        {0x0100, 1121, typeid(EReadTimeout), timeout},  // not a receive error flag
        {0, 0, typeid(EReadError), unknown},
        {0, 31, typeid(EReadError), unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.lineErrors << " " << row.lastError);
        OpenAndClearRecord();
        device->reads.push_back({{9}, row.lastError, row.lineErrors});
        uint8_t buffer[2] = {};
        ExpectRaised(RaisedBy([&] { port.Read(buffer, 2); }), row.type, row.message);
        EXPECT_EQ(buffer[0], 9);
        EXPECT_EQ(port.LastError(), row.lastError);
        EXPECT_EQ(port.CommErrors(), row.lineErrors);
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(device->calls, (Calls{"ReadFile(1, 2)", "GetLastError()", "GetLastError()",
                                        "ClearCommError(1)", "HungUp(1)"}));
    }
}

TEST_F(CommPortTest, QuietShortReadReportsFailureAndKeepsWhatArrived) {
    OpenAndClearRecord();
    device->reads.push_back({{7}, 1121, comm::CE_FRAME});
    uint8_t buffer[3] = {};
    bool success = true;
    port.Read(buffer, 3, success);
    EXPECT_FALSE(success);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(port.CommErrors(), comm::CE_FRAME);
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(CommPortTest, HangUpDuringAReadClosesThePortAndTheNextTransferReopens) {
    for (bool quiet : {true, false}) {
        SCOPED_TRACE(quiet);
        OpenAndClearRecord();
        const CommHandle handle = device->LastHandle();
        device->reads.push_back({{}, comm::ERROR_DEVICE_NOT_CONNECTED, 0, true});
        uint8_t byte = 0;
        if (quiet) {
            bool success = true;
            port.Read(&byte, 1, success);
            EXPECT_FALSE(success);
        } else {
            ExpectRaised(RaisedBy([&] { port.Read(&byte, 1); }), typeid(EReadError),
                         "Ошибка порта COM1: Неизвестная ошибка при приеме данных");
        }
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(device->calls.back(), "CloseHandle(" + std::to_string(handle) + ")");
        EXPECT_EQ(device->OpenHandleCount(), 0u);

        device->reads.push_back({{5}});
        port.Read(&byte, 1);
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(byte, 5);
        EXPECT_EQ(device->LastHandle(), handle + 1);
    }
}

// --- ReadWithTimeout
// -------------------------------------------------------------------------------

TEST_F(CommPortTest, ReadWithTimeoutRestoresTheFormerTimeoutOnEveryPath) {
    struct Row {
        const char* path;
        std::function<void(CommDeviceFake&)> script;
        bool quiet;
        bool raises;
        bool result;
        std::vector<uint32_t> constantsSet;  // what reached the device, in order
    };
    const std::vector<Row> rows = {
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
             d.reads.push_back({{}, 0, comm::CE_BREAK});
         },
         false,
         true,
         false,
         {10, 300}},
        {"hang-up",
         [](CommDeviceFake& d) {
             d.reads.push_back({{}, 1167, 0, true});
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
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        auto rowDevice = std::make_shared<CommDeviceFake>();
        TCommPort rowPort(rowDevice);
        rowPort.SetReadTimeout(300);
        row.script(*rowDevice);
        uint8_t byte = 0;
        bool result = false;
        const Raised raised =
            RaisedBy([&] { result = rowPort.ReadWithTimeout(&byte, 1, 10, row.quiet); });
        EXPECT_EQ(raised.type != nullptr, row.raises) << raised.message;
        if (!row.raises) {
            EXPECT_EQ(result, row.result);
        }
        EXPECT_EQ(rowPort.ReadTimeout(), 300u);
        std::vector<uint32_t> constants;
        for (const CommTimeouts& t : rowDevice->setTimeouts) {
            constants.push_back(t.ReadTotalTimeoutConstant);
        }
        EXPECT_EQ(constants, row.constantsSet);
    }
}

TEST_F(CommPortTest, ReadWithTimeoutOnAnOpenPortWritesTheTimeoutsOnlyWhenTheyDiffer) {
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
    Calls expected = kOpenCalls;
    expected.insert(expected.end(), {"WriteFile(1, 2)", "FlushFileBuffers(1)"});
    EXPECT_EQ(device->calls, expected);
}

TEST_F(WriteTest, ShortWriteRaisesWithoutFlush) {
    OpenAndClearRecord();
    device->writeAccepts = 1;
    device->writeError = 1117;
    const uint8_t bytes[] = {1, 2, 3};
    ExpectRaised(RaisedBy([&] { port.Write(bytes, 3); }), typeid(EWriteError),
                 "Ошибка порта COM1: Ошибка железа при отправке данных");
    EXPECT_EQ(device->calls,
              (Calls{"WriteFile(1, 3)", "GetLastError()", "ClearCommError(1)", "HungUp(1)"}));
    EXPECT_EQ(port.LastError(), 1117u);
    EXPECT_TRUE(port.IsOpen());

    device->writeHangUp = true;
    EXPECT_THROW(port.Write(bytes, 3), EWriteError);
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(WriteTest, WriteOnAPortASetterClosedReopensWithTheCurrentSettings) {
    OpenAndClearRecord();
    port.SetBaudRate(2400);
    const uint8_t byte = 191;
    port.Write(&byte, 1);
    ASSERT_EQ(device->setStates.size(), 1u);
    EXPECT_EQ(device->setStates[0].BaudRate, 2400u);
    EXPECT_EQ(device->calls[1], "CreateFile(\\\\.\\COM1)");
    EXPECT_EQ(device->written, std::vector<uint8_t>{191});
}

TEST_F(CommPortTest, PurgeEmptiesBothQueuesAndNeverOpens) {
    port.Purge();
    EXPECT_EQ(device->calls, Calls{"PurgeComm(-1, 15)"});
    EXPECT_FALSE(port.IsOpen());

    OpenAndClearRecord();
    port.Purge();
    EXPECT_EQ(device->calls, Calls{"PurgeComm(1, 15)"});
}

TEST_F(CommPortTest, BytesWaitingAsksAnOpenDeviceOnlyAndNeverOpens) {
    device->bytesWaiting = 5;
    EXPECT_EQ(port.BytesWaiting(), 0);
    EXPECT_TRUE(device->calls.empty());

    OpenAndClearRecord();
    EXPECT_EQ(port.BytesWaiting(), 5);
    EXPECT_EQ(device->calls, Calls{"BytesWaiting(1)"});
}

// --- Threads -------------------------------------------------------------------------------------

TEST_F(CommPortTest, TwoThreadsOpeningASlowDeviceOpenItOnce) {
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
        reading.count_down();
        port.ReadWithTimeout(&byte, 1, 10, true);
    });
    reading.wait();
    std::this_thread::sleep_for(milliseconds(10));
    port.Close();
    reader.join();
    // Whichever came first, the read ran to its end (the time-out restored) on a live handle.
    const Calls& calls = device->calls;
    const auto read = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.starts_with("ReadFile");
    });
    ASSERT_NE(read, calls.end());
    ASSERT_NE(read + 1, calls.end());
    EXPECT_TRUE((read + 1)->starts_with("SetCommTimeouts")) << *(read + 1);
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(),
                      [](const std::string& call) { return call.starts_with("CloseHandle"); }),
        1);
}

}  // namespace
