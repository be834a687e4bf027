// The line under the console going away and coming back, and the two threads that open the port
// meeting: the console stays quiet, cheap to run, and never holds the device twice.
#include <QThread>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "CommPorts.h"
#include "ConsoleFixture.h"
#include "ConsolePeer.h"
#include "CpuTime.h"
#include "SettingsText.h"
#include "ui_VarloConsoleMain.h"

namespace {

using namespace std::chrono_literals;

// The descriptors of this process that are open on the device.
int DescriptorsOn(const std::string& device) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == device)
            ++count;
    }
    return count;
}

class AdapterFault : public ConsoleFixture {
protected:
    std::string Line() const { return folder_ / "line"; }
    void StartOnLine() {
        WriteSettings(PortsSectionOf({{"COM1", Line()}}));
        pty_.LinkAs(Line());
        Start();
    }
};

// While the adapter is gone, every turn of the reader would try to open it; the reader backs off
// between failed opens so that a console left running beside an unplugged adapter costs nothing.
TEST_F(AdapterFault, ReaderWaitingForAGoneAdapterUsesLittleProcessorTime) {
    StartOnLine();
    ASSERT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
    // Unplugged: the line hangs up and the adapter's device node goes (else the pty's number,
    // free again, could name another test's line).
    pty_.CloseMaster();
    std::filesystem::remove(Line());
    ASSERT_TRUE(WaitFor([&] { return !ConsolePeer(Console()).Port()->IsOpen(); }));

    // The GUI thread sleeps, so what the process spends is the reader's retrying.
    const auto window = 2s;
    const auto before = ProcessCpuTime();
    std::this_thread::sleep_for(window);
    const double share = std::chrono::duration<double>(ProcessCpuTime() - before) / window;
    std::cout << "CPU while the adapter is gone: " << share * 100 << " % of a core\n";
    RecordProperty("CpuPercentWhileAdapterGone", std::to_string(share * 100));
    EXPECT_LT(share, 0.2);

    EXPECT_TRUE(ConsolePeer(Console()).Reading());
    EXPECT_TRUE(Form().ChkBxPortOpen->isChecked());
    EXPECT_FALSE(ConsolePeer(Console()).Port()->IsOpen());
    SpinEvents(100ms);
    EXPECT_TRUE(errors_.empty());
}

// With reading on and the port closed, the reader's read and a send both open the port; whoever
// comes second must find it open.
TEST_F(AdapterFault, ReaderAndSendReopeningAtOnceHoldTheDeviceOnce) {
    WriteSettings(PortsSection());
    Start();
    ASSERT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
    Form().ETerminal->setEditText("7");
    std::mt19937 random(6);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        ConsolePeer(Console()).Port()->Close();
        QThread::usleep(random() % 3000);
        Console().BTerminalClick();
        ASSERT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
        ASSERT_EQ(DescriptorsOn(pty_.SlavePath()), 1);
        ASSERT_EQ(pty_.ReadMaster(1, kLinePatience), std::vector<uint8_t>{7});
    }
    EXPECT_TRUE(errors_.empty());
    EXPECT_TRUE(Close());
    EXPECT_EQ(DescriptorsOn(pty_.SlavePath()), 0);
}

}  // namespace
