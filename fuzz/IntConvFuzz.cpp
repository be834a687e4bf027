// Integer conversion against a reference built from the rules alone: whatever the text, the
// conversion either gives the value the rules give or refuses the text, and StrToInt agrees.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Exception.h"
#include "IntConv.h"

namespace {

bool IsDecimal(std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsHex(std::string_view digits) {
    return !digits.empty() && digits.size() <= 8 &&
           digits.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::optional<int32_t> Reference(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (!text.starts_with(prefix))
            continue;
        const std::string_view digits = text.substr(prefix.size());
        if (!IsHex(digits))
            return std::nullopt;
        uint32_t value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        return static_cast<int32_t>(value);
    }
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    if (!IsDecimal(text))
        return std::nullopt;
    // Leading zeros may run past any width; they do not change the value.
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size() - 1));
    if (text.size() > 10)
        return std::nullopt;
    const int64_t magnitude = std::stoll(std::string(text));
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

void Check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<int32_t> value = TryStrToInt(text);
    Check(value == Reference(text));
    try {
        Check(StrToInt(text) == value);
    } catch (const EConvertError& error) {
        Check(!value);
        // The message is a C string: it ends at a zero byte of the text.
        const std::string message = "'" + std::string(text) + "' is not a valid integer value";
        Check(std::string_view(error.what()) == message.substr(0, message.find('\0')));
    }
    if (value) {
        // What the program writes, it reads back.
        Check(TryStrToInt(std::to_string(*value)) == value);
    }
    return 0;
}
