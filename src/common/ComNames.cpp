/*
 * Turns port numbers into names and back, and judges names by two rules of different strictness.
 * Both take a name of four or five characters starting with the prefix; the difference lies in how
 * the rest is read.
 */
#include "ComNames.h"

#include <charconv>

#include "IntConv.h"

namespace {

constexpr std::string_view kPrefix = "COM";
constexpr int kMaxPortObjectNumber = 128;

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// The length check leaves one or two characters, so front() is defined and the number stays within
// 99. "COM12" gives 12; "COM0", "COM100" and "COM1x" give nothing.
std::optional<int> ComNumber(std::string_view name) {
    if (name.size() < kPrefix.size() + 1 || name.size() > kPrefix.size() + 2)
        return std::nullopt;
    if (!EqualsIgnoringCase(name.substr(0, kPrefix.size()), kPrefix))
        return std::nullopt;
    const std::string_view digits = name.substr(kPrefix.size());
    if (digits.front() == '0')
        return std::nullopt;
    unsigned number = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return static_cast<int>(number);
}

std::string ComName(int number) {
    return std::string(kPrefix) + std::to_string(number);
}

bool IsPortObjectName(std::string_view upperName) {
    if (upperName.size() != kPrefix.size() + 1 && upperName.size() != kPrefix.size() + 2)
        return false;
    if (upperName.substr(0, kPrefix.size()) != kPrefix)
        return false;
    // Text that does not convert becomes -1, which the range check then refuses.
    const int32_t number = TryStrToInt(upperName.substr(kPrefix.size())).value_or(-1);
    return number >= 1 && number <= kMaxPortObjectNumber;
}
