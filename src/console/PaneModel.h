// The text of one receive pane, kept in memory while a batch of received bytes is shown: each
// byte's entry, the shifting window and the cap act exactly as they would if every byte were
// written to the widget on its own, and the result does not depend on how the stream is batched.
// Pane text counts a line break as CR LF, two characters, as the window and the cap count it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The display settings, read afresh for every byte. With shiftData on, a group size below 1 or a
// buffer size below 0 makes no window at all: nothing is cut but by the cap.
struct PaneWindow {
    bool shiftData = false;
    int32_t bufSize = 1000;
    int32_t groupSize = 1000;
};

class PaneModel {
public:
    // The text is taken as a pane holds it once set: lone CR and lone LF become CR LF, and it ends
    // before its first zero character.
    explicit PaneModel(std::u16string text = {});

    // Decimal pane: three zero-padded digits and a blank; window with width 4; cap.
    void AppendDecimal(uint8_t value, const PaneWindow& window);
    // Lower pane, mode "HEX": two upper-case hexadecimal digits and a blank; window with width 3;
    // cap.
    void AppendHex(uint8_t value, const PaneWindow& window);
    // Lower pane, mode "ASCII": the byte as a code page 1251 character, which no window counts;
    // cap. CR and LF each add a line break, a zero byte adds nothing.
    void AppendCharacter(uint8_t value);
    void Clear();

    const std::u16string& Text() const { return text_; }

private:
    void ApplyWindow(size_t entryWidth, const PaneWindow& window);
    void ApplyCap();
    void CutFront(size_t count);

    std::u16string text_;
};

// Qt's plain text breaks lines with a single LF; the pane counts CR LF. Reading the widget applies
// the same rules as setting a pane's text (a lone CR becomes CR LF too).
std::u16string PaneTextFromWidget(std::u16string_view widgetText);
// Every CR LF becomes one LF; anything else is kept.
std::u16string WidgetTextFromPane(std::u16string_view paneText);

// The length of the longest end of `before` that `after` begins with: how much of a pane's old
// text its new text keeps, when received bytes cut the old one at its front and add to its end.
size_t OverlapLength(std::u16string_view before, std::u16string_view after);
