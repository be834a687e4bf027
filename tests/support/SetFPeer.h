// What tests read of the port settings dialog beyond what the console needs of it: its form, at
// whose controls they play the engineer. The dialog keeps it to itself and lets this peer in.
#pragma once

#include "SetU.h"

class SetFPeer {
public:
    explicit SetFPeer(const TSetF& dialog) : dialog_(dialog) {}

    Ui::SetF* Form() const { return dialog_.ui_.get(); }

private:
    const TSetF& dialog_;
};
