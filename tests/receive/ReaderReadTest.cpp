// The reader's read over the scripted device: the first byte waited for, then what the driver
// holds, within the room the hand-over gives; every byte a read returned is kept, also when the
// read ends early on a hang-up (an unplugged adapter) or a line error.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>
#include <vector>

#include "CaseName.h"
#include "CommDeviceFake.h"
#include "CommPorts.h"
#include "ReadThread.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ReaderReadRow {
    const char* name;
    size_t room;
    uint32_t bytesWaiting;  // what the driver says it holds after the first byte
    std::deque<CommDeviceFake::ReadScript> reads;
    Bytes read;
};

void PrintTo(const ReaderReadRow& row, std::ostream* out) {
    *out << row.name;
}

const ReaderReadRow kReaderReads[] = {
    {"nothing arrives", 64, 0, {}, {}},
    {"one byte and nothing waiting", 64, 0, {{{1}}}, {1}},
    {"the rest is read at once", 64, 3, {{{1}}, {{2, 3, 4}}}, {1, 2, 3, 4}},
    {"no more than the room", 3, 5, {{{1}}, {{2, 3, 4, 5, 6}}}, {1, 2, 3}},
    {"the line hangs up amid the rest",
     64,
     5,
     {{{1}}, {{2, 3}, comm::ERROR_DEVICE_NOT_CONNECTED, 0, true}},
     {1, 2, 3}},
    {"a line error ends the rest early",
     64,
     4,
     {{{1}}, {{2}, comm::ERROR_COUNTER_TIMEOUT, comm::CE_FRAME}},
     {1, 2}},
    {"the rest does not come", 64, 2, {{{1}}, {{}}}, {1}},
};

class ReaderRead : public testing::TestWithParam<ReaderReadRow> {};

TEST_P(ReaderRead, KeepsEveryByteAReadReturned) {
    const ReaderReadRow& row = GetParam();
    auto device = std::make_shared<CommDeviceFake>();
    device->reads = row.reads;
    device->bytesWaiting = row.bytesWaiting;
    TCommPort port(device);
    EXPECT_EQ(ReadArrivedBytes(port, row.room), row.read);
}

INSTANTIATE_TEST_SUITE_P(Reads, ReaderRead, testing::ValuesIn(kReaderReads), RowName());

}  // namespace
