// Program entry: the four windows, then the message loop until the console closes.
#include <QApplication>
#include <iostream>
#include <memory>

#include "CommandLine.h"
#include "ConsoleApp.h"
#include "DisplayCheck.h"
#include "SessionEnd.h"
#include "VarloConsoleMain.h"

int main(int argc, char* argv[]) {
    if (const std::optional<int> exitCode = RunCommandLine(argc, argv, std::cout))
        return *exitCode;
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
    return application->exec();
}
