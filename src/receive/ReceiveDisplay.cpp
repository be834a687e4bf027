/*
 * Turns a batch of bytes into one change per pane. A PaneModel is laid over the text the pane
 * shows, takes the bytes one at a time, and gives its net change to the view once, after the last
 * byte.
 */
#include "ReceiveDisplay.h"

#include "PaneView.h"
#include "TrafficLog.h"

ReceiveDisplay::ReceiveDisplay(PaneView& decimal, PaneView& lower, TrafficLog& log)
    : decimal_(decimal), lower_(lower), log_(log) {}

void ReceiveDisplay::Show(const std::vector<uint8_t>& bytes, const PaneWindow& window,
                          LowerPaneMode lowerMode) const {
    AddDecimal(bytes, window);
    log_.Received(bytes.data(), bytes.size());
    AddLower(bytes, window, lowerMode);
}

// Empties the two panes only; the log keeps its records.
void ReceiveDisplay::Clear() const {
    decimal_.clear();
    lower_.clear();
}

void ReceiveDisplay::AddDecimal(const std::vector<uint8_t>& bytes, const PaneWindow& window) const {
    PaneModel pane(decimal_.Shown());
    for (uint8_t value : bytes)
        pane.AppendDecimal(value, window);
    // Applied after the loop because the model still reads the shown text until then.
    decimal_.Apply(pane.Change());
}

void ReceiveDisplay::AddLower(const std::vector<uint8_t>& bytes, const PaneWindow& window,
                              LowerPaneMode mode) const {
    PaneModel pane(lower_.Shown());
    for (uint8_t value : bytes)
        pane.AppendLower(value, mode, window);
    lower_.Apply(pane.Change());
}
