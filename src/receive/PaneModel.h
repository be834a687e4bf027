// What a batch of received bytes does to a receive pane's text: each byte's entry, the shifting
// window and the cap act exactly as they would if every byte were written to the pane on its own,
// and the result does not depend on how the stream is batched. Entries are only ever added at the
// end and text only ever cut at the front, so a batch's whole work is one change: so many
// characters cut from the front of the text the pane shows, then a text added at its end. The
// model reads the shown text, copies none of it, and hands the change to the view to apply.
//
// The pane shows its line breaks as single line feeds, but the window and the cap count each one
// as CR LF, two characters; "pane text" below is the text counted that way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "PaneText.h"

// The display settings, read afresh for every byte. With shiftData on, a group size below 1 or a
// buffer size below 0 makes no window at all: nothing is cut but by the cap.
struct PaneWindow {
    bool shiftData = false;
    int32_t bufSize = 1000;
    int32_t groupSize = 1000;
};

// What the lower pane shows of each byte: the choice of the console's radio group.
enum class LowerPaneMode { Hex, Ascii };

class PaneModel {
public:
    // `shown` is the pane's text as it shows it (ShownText), and must outlive the model.
    explicit PaneModel(std::u16string_view shown);

    // Decimal pane: three zero-padded digits and a blank; window with width 4; cap.
    void AppendDecimal(uint8_t value, const PaneWindow& window);
    // Lower pane, mode "HEX": two upper-case hexadecimal digits and a blank; window with width 3;
    // cap.
    void AppendHex(uint8_t value, const PaneWindow& window);
    // Lower pane, mode "ASCII": the byte as a code page 1251 character, which no window counts;
    // cap. CR and LF each add a line break, a zero byte adds nothing.
    void AppendCharacter(uint8_t value);
    // Lower pane: the entry of the byte in `mode`.
    void AppendLower(uint8_t value, LowerPaneMode mode, const PaneWindow& window);
    void Clear();

    // What the operations so far did to the shown text.
    PaneChange Change() const;

private:
    size_t Length() const;
    void ApplyWindow(size_t entryWidth, const PaneWindow& window);
    void ApplyCap();
    void CutFront(size_t count);
    // Moves the cut of the shown text on by `count` pane characters, or by one less where that
    // would end between the CR and the LF of a line break.
    void CutShown(size_t count);

    std::u16string_view shown_;
    size_t shownLength_ = 0;     // in pane characters
    size_t shownCut_ = 0;        // shown characters cut so far
    size_t shownLengthCut_ = 0;  // the same, in pane characters
    std::u16string added_;       // pane text, every line break CR LF
    size_t addedCut_ = 0;        // characters of added_ cut so far
};
