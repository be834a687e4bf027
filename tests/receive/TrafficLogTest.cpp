// The traffic log's records as the file holds them, and the box that switches them off.
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "TrafficLog.h"

namespace {

TEST(TrafficLog, RecordsGoToTheFileInOrderOnlyWhileLoggingIsOn) {
    TempFolder folder;
    const std::string fileName = (folder.path() / "VarloConsole.log").string();
    bool on = true;
    const TrafficLog log(fileName, [&on] { return on; });
    const uint8_t command[] = {148, 0};
    const uint8_t reply[] = {191, 10};

    log.Sent(command, 2);
    log.Received(reply, 2);
    log.Sent(nullptr, 0);
    on = false;
    log.Sent(command, 2);
    log.Received(reply, 2);

    EXPECT_EQ(ReadBytes(fileName), "\n\rsend 148,0\n\rBF 0A \n\rsend \n\r");
}

}  // namespace
