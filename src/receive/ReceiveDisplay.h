// The display of received bytes: each batch goes into the decimal pane, then its receive record
// into the traffic log, then into the lower pane, in the mode its radio group chose.
#pragma once

#include <cstdint>
#include <vector>

#include "PaneModel.h"

class PaneView;
class TrafficLog;

class ReceiveDisplay {
public:
    ReceiveDisplay(PaneView& decimal, PaneView& lower, TrafficLog& log);

    // A record that cannot be logged throws after the decimal pane has the bytes and before the
    // lower pane has them: the failure costs the batch only its lower-pane entries.
    void Show(const std::vector<uint8_t>& bytes, const PaneWindow& window,
              LowerPaneMode lowerMode) const;
    void Clear() const;

private:
    void AddDecimal(const std::vector<uint8_t>& bytes, const PaneWindow& window) const;
    void AddLower(const std::vector<uint8_t>& bytes, const PaneWindow& window,
                  LowerPaneMode mode) const;

    PaneView& decimal_;
    PaneView& lower_;
    TrafficLog& log_;
};
