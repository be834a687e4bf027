// The port object on the real Win32 calls, under Wine, against varlo-wine-peer on the far side
// of a pseudo-terminal that Wine's port map names VARLO_WINE_PORT (scripts/test-windows.sh sets
// it). No other port is ever opened: Wine would open the machine's own ttyS devices for them.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommPorts.h"
#include "InstalledPorts.h"
#include "PortMap.h"
#include "Win32Line.h"
#include "WinePeerProtocol.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// How long a test waits for what is due from the peer: a wait ends as soon as it is in, so the
// bound only ends one for what never comes, and leaves room for Wine on a loaded machine.
constexpr auto kPatience = 30s;
constexpr auto kPatienceMs = static_cast<uint32_t>(std::chrono::milliseconds(kPatience).count());

std::optional<std::string> PortFromEnvironment(const char* variable) {
    const char* name = std::getenv(variable);
    if (name == nullptr || *name == '\0')
        return std::nullopt;
    return name;
}

class CommPortWineTest : public testing::Test {
protected:
    void SetUp() override {
        const auto name = PortFromEnvironment("VARLO_WINE_PORT");
        if (!name)
            GTEST_SKIP() << "VARLO_WINE_PORT is not set: run scripts/test-windows.sh";
        portName = *name;
        port.SetPortName(portName);
    }

    // What the peer sends back for the bytes.
    Bytes Exchange(const Bytes& sent, size_t expected) {
        port.Write(sent.data(), static_cast<int32_t>(sent.size()));
        Bytes received(expected);
        EXPECT_TRUE(port.ReadWithTimeout(received.data(), static_cast<int32_t>(expected),
                                         kPatienceMs, true));
        return received;
    }

    PortMap map;
    std::shared_ptr<CommDevice> device = MakeSystemCommDevice(map);
    TCommPort port{device};
    std::string portName;
};

TEST_F(CommPortWineTest, BytesWrittenComeBack) {
    const Bytes sent = {1, 2, 3, 148, 0, 191, 255};
    EXPECT_EQ(Exchange(sent, sent.size()), sent);
    EXPECT_TRUE(port.IsOpen());
    // The next bytes find nothing left over from the last exchange.
    EXPECT_EQ(Exchange({42}, 1), Bytes{42});
}

TEST_F(CommPortWineTest, BytesWaitingCountsWhatHasArrived) {
    port.Write(Bytes{10, 20, 30}.data(), 3);
    uint8_t first = 0;
    ASSERT_TRUE(port.ReadWithTimeout(&first, 1, kPatienceMs, true));
    const auto deadline = Clock::now() + kPatience;
    while (port.BytesWaiting() < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(port.BytesWaiting(), 2);
    Bytes rest(2);
    EXPECT_TRUE(port.ReadWithTimeout(rest.data(), 2, 0, true));
    EXPECT_EQ(rest, (Bytes{20, 30}));
}

// 2 ms per byte at 9600 bit/s, plus the constant: 2 + 300 ms for one byte.
TEST_F(CommPortWineTest, QuietReadOfASilentLineEndsAtTheTotalTimeout) {
    port.SetReadTimeout(50);
    port.Open();
    uint8_t byte = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(port.ReadWithTimeout(&byte, 1, 300, true));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 280ms);
    EXPECT_LT(took, kPatience);  // it ends at all
    EXPECT_EQ(port.ReadTimeout(), 50u);
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(CommPortWineTest, RaisingReadOfASilentLineThrowsAReadError) {
    uint8_t byte = 0;
    EXPECT_THROW(port.ReadWithTimeout(&byte, 1, 100, false), EReadError);
    EXPECT_EQ(port.ReadTimeout(), 0u);
}

// A pseudo-terminal keeps the speed and the stop bits it is given (data bits and parity it
// forces to 8 and none), so those reach the far side; the rest must be accepted.
TEST_F(CommPortWineTest, LineSettingsReachTheLine) {
    struct Row {
        int32_t rate;
        char parity;
        int32_t dataBits;
        int32_t stopBits;
        uint8_t stopBitsSeen;
    };
    const Row rows[] = {
        {9600, 'N', 8, 0, 1}, {19200, 'E', 7, 2, 2}, {115200, 'O', 8, 0, 1},
        {1200, 'S', 8, 2, 2}, {57600, 'M', 8, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.rate) + row.parity);
        port.SetBaudRate(row.rate);
        port.SetParity(row.parity);
        port.SetDataBits(row.dataBits);
        port.SetStopBits(row.stopBits);
        port.Close();
        const Bytes report = Exchange({wine_peer::kReportLine}, wine_peer::kReportSize);
        const uint32_t speed = report[0] | report[1] << 8 | report[2] << 16 | report[3] << 24;
        EXPECT_EQ(speed, static_cast<uint32_t>(row.rate));
        EXPECT_EQ(report[4], row.stopBitsSeen);
    }
}

TEST_F(CommPortWineTest, DeviceReportsTheStateThatWasSet) {
    const CommHandle handle = device->CreateFile("\\\\.\\" + portName);
    ASSERT_NE(handle, static_cast<CommHandle>(-1)) << device->GetLastError();
    CommDcb dcb;
    ASSERT_TRUE(device->GetCommState(handle, dcb));
    dcb.BaudRate = 38400;
    dcb.StopBits = TWOSTOPBITS;
    // Wine reads back a parity that a pseudo-terminal dropped as no valid value.
    dcb.Parity = NOPARITY;
    ASSERT_TRUE(device->SetCommState(handle, dcb)) << device->GetLastError();
    CommDcb back;
    ASSERT_TRUE(device->GetCommState(handle, back));
    EXPECT_EQ(back.BaudRate, 38400u);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(device->CloseHandle(handle));
}

// Hardware flow control set on the line, and parity checking where the system reports it, are
// the equipment's: the port object's opening and setters keep what the device reported.
TEST_F(CommPortWineTest, FlowControlAndParityCheckTheDeviceReportsSurviveOpenAndSetters) {
    constexpr uint32_t kKept = comm::DCB_PARITY_CHECK | comm::DCB_OUTX_CTS_FLOW;
    // The two flags as the device reports them, set to `wanted` first when given.
    const auto deviceFlags = [&](std::optional<uint32_t> wanted) {
        const CommHandle handle = device->CreateFile("\\\\.\\" + portName);
        EXPECT_NE(handle, static_cast<CommHandle>(-1)) << device->GetLastError();
        CommDcb dcb;
        EXPECT_TRUE(device->GetCommState(handle, dcb));
        if (wanted) {
            dcb.Flags = (dcb.Flags & ~kKept) | *wanted;
            // A parity that an earlier test set and the pseudo-terminal dropped reads back as no
            // valid value, which Wine's SetCommState refuses (ERROR_NOT_SUPPORTED).
            dcb.Parity = NOPARITY;
            EXPECT_TRUE(device->SetCommState(handle, dcb)) << device->GetLastError();
            EXPECT_TRUE(device->GetCommState(handle, dcb));
        }
        device->CloseHandle(handle);
        return dcb.Flags & kKept;
    };
    const uint32_t reported = deviceFlags(kKept);
    ASSERT_EQ(reported & comm::DCB_OUTX_CTS_FLOW, comm::DCB_OUTX_CTS_FLOW);

    port.Open();
    port.SetBaudRate(19200);
    port.Open();
    port.SetParity('E');
    port.Open();
    port.SetStopBits(2);
    port.Close();
    port.Open();
    port.SetReadTimeout(500);
    port.SetParity('N');  // a pseudo-terminal drops parity, which Wine then reads back as invalid
    port.Open();
    port.Close();
    EXPECT_EQ(deviceFlags(std::nullopt), reported);
    deviceFlags(0u);  // the other tests find the line as it was
}

// The far side gone, as with an adapter pulled out. Wine does not end a read on a line that
// hung up (it waits out the time-out, as on a silent line), but a write fails with
// ERROR_NOT_READY; the port closes itself, and the next transfer opens the line that is there
// again.
TEST_F(CommPortWineTest, HangUpClosesThePortAndTheNextTransferReopens) {
    port.Write(&wine_peer::kHangUp, 1);
    uint8_t byte = 0;
    EXPECT_FALSE(port.ReadWithTimeout(&byte, 1, 1000, true));
    // The peer hangs up once it has read the command; until then a write still goes to the old
    // line, which takes it along when it goes.
    bool refused = false;
    for (const auto deadline = Clock::now() + kPatience; !refused && Clock::now() < deadline;) {
        try {
            port.Write(Bytes{1}.data(), 1);
            std::this_thread::sleep_for(10ms);
        } catch (const EWriteError&) {
            refused = true;
        }
    }
    ASSERT_TRUE(refused) << "the line never hung up";
    EXPECT_EQ(port.LastError(), static_cast<uint32_t>(ERROR_NOT_READY));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(Exchange({7, 8}, 2), (Bytes{7, 8}));
}

TEST_F(CommPortWineTest, TheSerialDeviceMapListsThePort) {
    const std::vector<std::string> ports = FillInstalledPorts(PortListSources{}, map).names;
    EXPECT_NE(std::ranges::find(ports, portName), ports.end()) << testing::PrintToString(ports);
}

// Wine has opened a COM port that its map does not name as /dev/ttyS<n-1>; the test makes sure
// that the machine has no such device for COM99 before it tries.
TEST(CommPortWine, PortTheSystemDoesNotHaveIsNotInstalled) {
    ASSERT_EQ(GetFileAttributesA("Z:\\dev\\ttyS98"), INVALID_FILE_ATTRIBUTES);
    PortMap map;
    TCommPort port(MakeSystemCommDevice(map));
    port.SetPortName("COM99");
    try {
        port.Open();
        ADD_FAILURE() << "opened";
    } catch (const ESystemError& e) {
        EXPECT_EQ(e.what(),
                  std::string("Ошибка порта COM99: Порт не установлен в системе. Код ошибки 2"));
    }
    EXPECT_FALSE(port.IsOpen());
}

// The system's own words for a code, through the ANSI code page, as the wide call gives them.
TEST(CommPortWine, SystemTextsAreTheSystemsWords) {
    PortMap map;
    const auto device = MakeSystemCommDevice(map);
    for (const DWORD code :
         {ERROR_INVALID_FUNCTION, ERROR_PATH_NOT_FOUND, ERROR_SHARING_VIOLATION}) {
        SCOPED_TRACE(code);
        wchar_t* wide = nullptr;
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
        ASSERT_GT(length, 0u);
        std::string expected(
            WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide, length, expected.data(),
                            static_cast<int>(expected.size()), nullptr, nullptr);
        LocalFree(wide);
        EXPECT_EQ(device->FormatMessage(code), expected);
    }
}

}  // namespace
