// A second copy of the program on the same line: whichever copy comes second is told the port is
// busy, and a console that found its port busy at start-up takes it as soon as the other lets go.
#include "ChildProcess.h"
#include "CommPorts.h"
#include "ConsoleFixture.h"
#include "ConsolePeer.h"
#include "ui_VarloConsoleMain.h"

namespace {

using namespace std::chrono_literals;

const std::string kBusy = "Ошибка порта COM1: Порт занят. Код ошибки 5";

class SecondCopy : public ConsoleFixture {};

TEST_F(SecondCopy, OtherProcessFindsTheConsolesPortBusy) {
    WriteSettings(PortsSection());
    Start();
    ASSERT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
    {
        ChildProcess other({VARLO_FAULT_HELPER, "open-port", pty_.SlavePath(), LockFolder()});
        EXPECT_EQ(other.ReadLine(), kBusy);
        EXPECT_EQ(other.CloseInputAndWait(), 1);
    }
    EXPECT_TRUE(Close());
    ChildProcess other({VARLO_FAULT_HELPER, "open-port", pty_.SlavePath(), LockFolder()});
    EXPECT_EQ(other.ReadLine(), "open");
    EXPECT_EQ(other.CloseInputAndWait(), 0);
}

TEST_F(SecondCopy, ConsoleStartingOnABusyPortTakesItWhenTheOtherLetsGo) {
    WriteSettings(PortsSection());
    ChildProcess other({VARLO_FAULT_HELPER, "open-port", pty_.SlavePath(), LockFolder()});
    ASSERT_EQ(other.ReadLine(), "open");
    Start();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].toStdString(), kBusy + ".");
    EXPECT_TRUE(Form().ChkBxPortOpen->isChecked());
    EXPECT_TRUE(ConsolePeer(Console()).Reading());
    EXPECT_FALSE(ConsolePeer(Console()).Port()->IsOpen());

    EXPECT_EQ(other.CloseInputAndWait(), 0);
    ASSERT_TRUE(WaitFor([&] { return ConsolePeer(Console()).Port()->IsOpen(); }));
    pty_.WriteMaster({5});
    EXPECT_TRUE(WaitFor([&] { return Form().LDecTerminal->toPlainText() == "005 "; }));
    EXPECT_EQ(errors_.size(), 1u);
}

}  // namespace
