// What tests and benchmarks read of the console window beyond what the program needs of it: its
// form, the port its session holds, its status panels, the display settings and the reader's
// state. The window keeps these to itself and lets this peer in.
#pragma once

#include <QLabel>
#include <cstdint>

#include "VarloConsoleMain.h"
#include "ui_VarloConsoleMain.h"

class ConsolePeer {
public:
    explicit ConsolePeer(const TVarloForm& console) : console_(console) {}

    Ui::VarloForm* Form() const { return console_.ui_.get(); }
    TCommPort* Port() const { return console_.session_.Port(); }
    QLabel* StatusPanel(int index) const { return console_.statusPanels_.at(index); }
    int32_t BufSize() const { return console_.Display().bufSize; }
    int32_t GroupSize() const { return console_.Display().groupSize; }
    bool ShiftData() const { return console_.Display().shiftData; }
    bool ClearData() const { return console_.Display().clearData; }
    // The reading switch, and whether the reader has filled the hand-over and waits for the
    // window to take its bytes.
    bool Reading() const { return console_.session_.Reading(); }
    bool ReaderWaitsForWindow() const { return console_.session_.ReaderWaitsForWindow(); }

private:
    const TVarloForm& console_;
};
