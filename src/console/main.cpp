// Program entry: the four windows, then the message loop until the console closes.
#include <QApplication>

#include "ConsoleApp.h"
#include "VarloConsoleMain.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    InstallFontSubstitutes();
    ConsoleApp windows(ConsoleSetup{DefaultAppPaths()});
    windows.VarloForm().show();
    return application.exec();
}
