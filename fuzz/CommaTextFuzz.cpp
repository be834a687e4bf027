// Comma-text splitting: any text splits without failing; items wrapped in quotes, with their
// quotes doubled, split back into the same items; and a text without quotes falls apart exactly
// at its commas and blanks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CommaText.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool IsSeparator(char c) {
    const auto code = static_cast<unsigned char>(c);
    return c == ',' || (code >= 1 && code <= 32);
}

std::string Quoted(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty())
            text += ',';
        text += '"';
        for (char c : item)
            text.append(c == '"' ? 2 : 1, c);
        text += '"';
    }
    return text;
}

// Without quotes an item is a run of characters that are neither commas nor blanks.
void CheckUnquoted(std::string_view text, const std::vector<std::string>& items) {
    std::string joined;
    size_t runs = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsSeparator(text[i])) {
            joined += text[i];
            if (i == 0 || IsSeparator(text[i - 1]))
                ++runs;
        }
    }
    std::string itemBytes;
    size_t filled = 0;
    for (const std::string& item : items) {
        for (char c : item)
            Check(!IsSeparator(c));
        itemBytes += item;
        filled += item.empty() ? 0 : 1;
    }
    Check(itemBytes == joined);
    Check(filled == runs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> items = SplitCommaText(text);
    text = text.substr(0, text.find('\0'));
    Check(items.size() <= text.size() + 1);
    if (text.find('"') == std::string_view::npos)
        CheckUnquoted(text, items);
    Check(SplitCommaText(Quoted(items)) == items);
    return 0;
}
