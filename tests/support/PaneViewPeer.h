// What tests read of a pane beyond what a window needs of it: whether its last paint copied the
// font's cells rather than drawing all through Qt, and how many of its rows it drew through Qt all
// the same, so that each way of drawing is seen to be taken where it should be.
#pragma once

#include "PaneView.h"

class PaneViewPeer {
public:
    explicit PaneViewPeer(const PaneView& pane) : pane_(pane) {}

    bool LastFrameFromCells() const { return pane_.lastFrameFromCells_; }
    int LastFrameRowsThroughQt() const { return pane_.lastFrameRowsThroughQt_; }

private:
    const PaneView& pane_;
};
