// The program's windows, created in the order the program entry fixes: the
// console, the command reference, the port settings dialog (whose creation
// fills the installed-port list) and the search window, all hidden.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "AppPaths.h"
#include "CommDevice.h"
#include "FrameClock.h"

class PortMap;
class TFrmSearch;
class THelpF;
class TSetF;
class TVarloForm;

// Ends every event loop that runs, a modal one inside the main one included, and so the program:
// QCoreApplication::exit.
void EndEventLoops();

struct ConsoleSetup {
    AppPaths paths;
    // Where the kernel's serial devices are looked for; tests point these at a fake tree.
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";
    // Where other programs' hold on a port is looked for; tests give a lock folder of their own.
    HolderChecks holderChecks = {};
    // What ends the program once the console's session has ended; tests only take note.
    std::function<void()> endProgram = EndEventLoops;
    // The clock that paces the display of received bytes; tests move one of their own.
    std::function<std::unique_ptr<FrameClock>()> makeFrameClock = MakeSystemFrameClock;
};

class ConsoleApp {
public:
    explicit ConsoleApp(ConsoleSetup setup);
    ~ConsoleApp();

    TVarloForm& VarloForm() const { return *varloForm_; }
    THelpF& HelpF() const { return *helpF_; }
    TSetF& SetF() const { return *setF_; }
    TFrmSearch& FrmSearch() const { return *frmSearch_; }

private:
    std::shared_ptr<PortMap> portMap_;
    std::unique_ptr<TVarloForm> varloForm_;
    THelpF* helpF_ = nullptr;
    TSetF* setF_ = nullptr;
    TFrmSearch* frmSearch_ = nullptr;
};

// The fonts the forms name, mapped to the nearest installed ones of the same kind.
void InstallFontSubstitutes();
