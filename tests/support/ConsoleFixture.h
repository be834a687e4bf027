// A console started the way the program entry starts it, in a temporary
// folder of its own (ConsoleInFolder.h): its settings file and log lie there,
// its installed ports come from the settings file's Ports section or a fake
// sysfs tree, and its serial lines are pseudo-terminals. Error boxes are
// captured, not shown.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleApp.h"
#include "ConsoleInFolder.h"
#include "ConsolePeer.h"
#include "Pty.h"
#include "TempFolder.h"
#include "TestFrameClock.h"
#include "VarloConsoleMain.h"
#include "ui_VarloConsoleMain.h"

class ConsoleFixture : public ::testing::Test {
protected:
    ConsoleFixture();
    ~ConsoleFixture() override;

    std::string SettingsFile() const { return folder_ / "VarloConsole.ini"; }
    std::string LogFile() const { return folder_ / "VarloConsole.log"; }
    std::string TraceFile() const { return folder_ / "VarloConsole.trace"; }
    // The lock files of the ports, in place of the system's folder.
    const std::string& LockFolder() const { return setup_.holderChecks.lockFolder; }
    void WriteSettings(const std::string& text) const;
    std::string ReadSettings() const { return ReadBytes(SettingsFile()); }

    // A "Ports" section that lists the fixture's pty as the given COM name.
    std::string PortsSection(const std::string& comName = "COM1") const;
    // A kernel serial device in the fake sysfs tree whose device node is the pty.
    void AddKernelPort(const std::string& ttyName) const;

    // Before Start: the console paces its display by frameTime_, which moves only when the test
    // moves it. Bytes that arrive while the window is idle show at once; after that, bytes wait
    // in the hand-over for the test's frame.
    void UseTestFrameClock() { testFrames_ = true; }

    // Creates the windows and shows the console, running its start-up sequence.
    void Start();
    TVarloForm& Console() const { return app_->VarloForm(); }
    Ui::VarloForm& Form() const { return *ConsolePeer(Console()).Form(); }
    ConsoleApp& App() const { return *app_; }
    // Closes the console; true when it closed.
    bool Close();

    // Runs the event loop until the condition holds or the time is up. It returns as soon as the
    // condition holds, so the default bound only ends a wait for what never happens.
    static bool WaitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = kLinePatience);
    static void SpinEvents(std::chrono::milliseconds duration);

    TempFolder folder_;
    Pty pty_;
    std::vector<QString> errors_;
    // How often the console asked to end the program.
    int programEnds_ = 0;
    TestTime frameTime_;

private:
    const ConsoleSetup setup_;
    bool testFrames_ = false;
    std::unique_ptr<ConsoleApp> app_;
};
