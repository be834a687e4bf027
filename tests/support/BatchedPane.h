// A receive pane's text kept as the console keeps it: the text the pane shows, changed batch by
// batch through the pane model, as the receive display changes a PaneView. Tests set its batches'
// bounds and compare what it counts as the pane's text with the byte-by-byte reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PaneModel.h"

class BatchedPane {
public:
    // The text is taken as a pane shows a text put into it (ShownText).
    explicit BatchedPane(std::u16string_view text = {}) : shown_(ShownText(text)) {}
    BatchedPane(const BatchedPane&) = delete;
    BatchedPane& operator=(const BatchedPane&) = delete;

    void AppendDecimal(uint8_t value, const PaneWindow& window) {
        Batch().AppendDecimal(value, window);
    }
    void AppendHex(uint8_t value, const PaneWindow& window) { Batch().AppendHex(value, window); }
    void AppendCharacter(uint8_t value) { Batch().AppendCharacter(value); }
    void Clear() { Batch().Clear(); }

    // Applies the batch so far to the shown text; what follows is a batch of its own.
    void EndBatch() {
        if (!batch_)
            return;
        Apply(batch_->Change(), shown_);
        batch_.reset();
    }
    // Text put in between batches, as the engineer types or pastes it at the end.
    void Type(std::u16string_view text) {
        EndBatch();
        shown_ += ShownText(text);
    }
    // The pane's text as the batch so far leaves it, every line break a CR LF; the batch goes on.
    std::u16string Text() const {
        std::u16string shown = shown_;
        if (batch_)
            Apply(batch_->Change(), shown);
        return PaneTextOf(shown);
    }

private:
    static void Apply(const PaneChange& change, std::u16string& shown) {
        shown.erase(0, change.cut);
        shown += change.added;
    }
    PaneModel& Batch() {
        if (!batch_)
            batch_.emplace(shown_);
        return *batch_;
    }

    std::u16string shown_;
    std::optional<PaneModel> batch_;  // reads shown_, which stays as it is until the batch ends
};
