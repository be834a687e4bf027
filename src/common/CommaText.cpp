#include "CommaText.h"

namespace {

constexpr char kDelimiter = ',';
constexpr char kQuote = '"';

// Blanks and control characters separate items like a comma does. Bytes of
// UTF-8 sequences (0x80 and up) are ordinary characters, so compare unsigned.
bool IsBlank(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

void SkipBlanks(std::string_view text, size_t& pos) {
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
}

// An item in quotes, pos at the opening quote; a doubled quote inside stands
// for one. Without a closing quote the item runs to the end of the text.
std::string QuotedItem(std::string_view text, size_t& pos) {
    std::string item;
    ++pos;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c != kQuote) {
            item += c;
        } else if (pos < text.size() && text[pos] == kQuote) {
            item += kQuote;
            ++pos;
        } else {
            break;
        }
    }
    return item;
}

std::string BareItem(std::string_view text, size_t& pos) {
    const size_t start = pos;
    while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != kDelimiter)
        ++pos;
    return std::string(text.substr(start, pos - start));
}

}  // namespace

std::vector<std::string> SplitCommaText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> items;
    size_t pos = 0;
    SkipBlanks(text, pos);
    while (pos < text.size()) {
        items.push_back(text[pos] == kQuote ? QuotedItem(text, pos) : BareItem(text, pos));
        SkipBlanks(text, pos);
        if (pos < text.size() && text[pos] == kDelimiter) {
            // Only a comma at the very end stands for an item of its own;
            // "148, " is one item, "148," two.
            if (pos + 1 == text.size())
                items.emplace_back();
            ++pos;
            SkipBlanks(text, pos);
        }
    }
    return items;
}
