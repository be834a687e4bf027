/*
 * Feeds each received byte through the same chain: the entry is formatted and joined to the text,
 * SetText normalises the whole, the window cut runs if shiftData is on, and the length cap comes
 * last. Characters skip the window step. Each cut goes back through SetText, so the stored text
 * keeps to its rules after every step.
 */
#include "PaneReference.h"

#include <cstdio>
#include <string_view>

#include "Cp1251.h"

namespace {

std::u16string Widen(const char* text) {
    std::u16string wide;
    for (; *text != '\0'; ++text)
        wide += static_cast<char16_t>(*text);
    return wide;
}

// Substring counted from 1 and clamped to the text, the way the window rule counts its piece.
std::u16string Copy(const std::u16string& text, int64_t index, int64_t count) {
    const int64_t size = static_cast<int64_t>(text.size());
    if (index < 1 || index > size || count <= 0)
        return {};
    return text.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

}  // namespace

PaneReference::PaneReference(const std::u16string& text) {
    SetText(text);
}

void PaneReference::AppendDecimal(uint8_t value, const PaneWindow& window) {
    char entry[8];
    std::snprintf(entry, sizeof entry, "%3.3d ", value);
    SetText(text_ + Widen(entry));
    if (window.shiftData)
        ApplyWindow(4, window);
    ApplyCap();
}

void PaneReference::AppendHex(uint8_t value, const PaneWindow& window) {
    char entry[8];
    std::snprintf(entry, sizeof entry, "%02X ", value);
    SetText(text_ + Widen(entry));
    if (window.shiftData)
        ApplyWindow(3, window);
    ApplyCap();
}

void PaneReference::AppendCharacter(uint8_t value) {
    SetText(text_ + Cp1251ToUnicode(value));
    ApplyCap();
}

void PaneReference::Clear() {
    SetText(u"");
}

// Keeps what precedes the first zero and turns each CR, LF or CRLF into CRLF. A CRLF already
// stored stays as it is, but an LF appended after a stored CR makes a second break, since that CR
// has become CRLF by then.
void PaneReference::SetText(const std::u16string& text) {
    const std::u16string_view kept = std::u16string_view(text).substr(0, text.find(u'\0'));
    std::u16string set;
    size_t from = 0;
    for (size_t pos = kept.find_first_of(u"\r\n"); pos != std::u16string_view::npos;
         pos = kept.find_first_of(u"\r\n", from)) {
        set.append(kept.substr(from, pos - from)).append(u"\r\n");
        from = kept.substr(pos, 2) == u"\r\n" ? pos + 2 : pos + 1;
    }
    set.append(kept.substr(from));
    text_ = std::move(set);
}

void PaneReference::ApplyWindow(int entryWidth, const PaneWindow& window) {
    const int64_t b = window.bufSize;
    const int64_t g = window.groupSize;
    if (g < 1 || b < 0)
        return;  // the sizes that make no window
    const int64_t n = static_cast<int64_t>(text_.size()) / entryWidth;
    if (n < b + g)
        return;
    // Whole groups go from the front, leaving b to b + g - 1 entries. With width 4, b = 10, g = 5
    // and 60 characters, n = 15 and k = 1, so the copy starts at character 21. The extra entry in
    // the count takes in an incomplete tail.
    const int64_t k = (n - b) / g;
    SetText(Copy(text_, k * g * entryWidth + 1, (n - k * g + 1) * entryWidth));
}

void PaneReference::ApplyCap() {
    // At 5001 characters the first 100 go, leaving 4901.
    if (text_.size() > 5000)
        SetText(Copy(text_, 101, static_cast<int64_t>(text_.size()) - 100));
}
