// Program entry: the four windows, then the message loop until the console closes.
#include <QApplication>
#include <iostream>
#include <memory>
#include <sstream>

#include "CommandLine.h"
#include "ConsoleApp.h"
#include "DisplayCheck.h"
#include "FileIo.h"
#include "SessionEnd.h"
#include "VarloConsoleMain.h"

int main(int argc, char* argv[]) {
    std::ostringstream printed;
    if (const std::optional<int> exitCode = RunCommandLine(argc, argv, printed)) {
        ConnectStandardStreams();
        std::cout << printed.str() << std::flush;
        return *exitCode;
    }
    if (NoDisplayConfigured()) {
        std::cerr << NoDisplayMessage().toStdString() << '\n';
        return 1;
    }
    std::unique_ptr<QApplication> application;
    CreateApplicationOrExit([&] { application = std::make_unique<QApplication>(argc, argv); });
    InstallFontSubstitutes();
    ConsoleApp windows(ConsoleSetup{DefaultAppPaths()});
    CloseOnSessionEnd(windows.VarloForm());
    windows.VarloForm().show();
    // The main loop would ignore an end of the program asked for before it runs: a close inside
    // the start-up's error box has already ended the session.
    if (windows.VarloForm().Ended())
        return 0;
    return application->exec();
}
