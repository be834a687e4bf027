// The port object's read that tells how many bytes arrived, over the scripted device: the bytes
// that came are counted and in the buffer whatever ended the read, the former read time-out is
// back, and a hang-up leaves the port closed as every read does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "CaseName.h"
#include "CommDeviceFake.h"
#include "CommPorts.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ReadArrivedRow {
    const char* name;
    CommDeviceFake::ReadScript script;
    Bytes arrived;
    bool openAfter;
};

void PrintTo(const ReadArrivedRow& row, std::ostream* out) {
    *out << row.name;
}

const ReadArrivedRow kReadsArrived[] = {
    {"all arrive", {{1, 2, 3, 4}}, {1, 2, 3, 4}, true},
    {"the time runs out", {{1, 2}}, {1, 2}, true},
    {"a line error", {{1}, comm::ERROR_COUNTER_TIMEOUT, comm::CE_RXPARITY}, {1}, true},
    {"the line hangs up", {{1, 2, 3}, comm::ERROR_DEVICE_NOT_CONNECTED, 0, true}, {1, 2, 3}, false},
    {"nothing arrives", {}, {}, true},
};

class CommPortReadArrived : public testing::TestWithParam<ReadArrivedRow> {};

TEST_P(CommPortReadArrived, CountsTheBytesThatCameAndRestoresTheFormerTimeout) {
    const ReadArrivedRow& row = GetParam();
    auto device = std::make_shared<CommDeviceFake>();
    TCommPort port(device);
    port.SetReadTimeout(300);
    port.Open();
    device->reads.push_back(row.script);
    Bytes buffer(4);
    const int32_t read = port.ReadArrived(buffer.data(), 4, 10);
    ASSERT_EQ(read, static_cast<int32_t>(row.arrived.size()));
    buffer.resize(static_cast<size_t>(read));
    EXPECT_EQ(buffer, row.arrived);
    EXPECT_EQ(port.ReadTimeout(), 300u);
    EXPECT_EQ(port.IsOpen(), row.openAfter);
}

INSTANTIATE_TEST_SUITE_P(Reads, CommPortReadArrived, testing::ValuesIn(kReadsArrived), RowName());

TEST(CommPortReadArrivedFailure, APortThatDoesNotOpenThrowsAsReadWithTimeoutDoes) {
    auto device = std::make_shared<CommDeviceFake>();
    device->openError = comm::ERROR_FILE_NOT_FOUND;
    TCommPort port(device);
    uint8_t byte = 0;
    EXPECT_THROW(port.ReadArrived(&byte, 1, 10), ESystemError);
}

}  // namespace
