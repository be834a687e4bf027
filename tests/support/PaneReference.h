// A receive pane shown the slow, obvious way, byte by byte: the whole text is rebuilt and set again
// for every entry and every cut, and every set applies the line-break and zero rules to all of it.
// Tests compare the fast pane model with it; it shares no code with that model.
#pragma once

#include <cstdint>
#include <string>

#include "PaneModel.h"

class PaneReference {
public:
    explicit PaneReference(const std::u16string& text = {});

    void AppendDecimal(uint8_t value, const PaneWindow& window);
    void AppendHex(uint8_t value, const PaneWindow& window);
    void AppendCharacter(uint8_t value);
    void Clear();

    const std::u16string& Text() const { return text_; }

private:
    void SetText(const std::u16string& text);
    void ApplyWindow(int entryWidth, const PaneWindow& window);
    void ApplyCap();

    std::u16string text_;
};
