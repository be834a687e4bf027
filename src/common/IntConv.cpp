/*
 * Turns text into a signed 32-bit integer. One parser skips leading blanks, picks hexadecimal or
 * decimal by the prefix and gives no value on failure; the throwing and the defaulting forms both
 * call it, so all three accept exactly the same texts.
 */
#include "IntConv.h"

#include <string>

#include "Exception.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<int32_t> ParseHex(std::string_view digits) {
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        // Four bits per digit: "1F" gives 1, then 1 * 16 + 15 = 31. The limit of eight digits
        // keeps the shift from pushing any out at the top.
        value = value << 4 | static_cast<uint32_t>(d);
    }
    // Eight digits fill all 32 bits: $FFFFFFFF reads as -1.
    return static_cast<int32_t>(value);
}

std::optional<int32_t> ParseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not.
    const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : INT32_MAX;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Tested after each digit, so value is at most 2147483648 before the next multiplication
        // and even a very long text cannot overflow the 64 bits.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

std::optional<int32_t> TryStrToInt(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (text.starts_with("0x") || text.starts_with("0X"))
        return ParseHex(text.substr(2));
    if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
        return ParseHex(text.substr(1));
    }
    // Signs are handled only here, so "-$10" stops at the '$' and gives no value.
    return ParseDecimal(text);
}

int32_t StrToInt(std::string_view text) {
    if (auto value = TryStrToInt(text))
        return *value;
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
    return TryStrToInt(text).value_or(fallback);
}
