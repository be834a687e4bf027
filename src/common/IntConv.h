// Integer conversion of typed texts (commands, sizes, speeds).
// Accepts leading blanks, then either an optional sign and decimal digits
// within the signed 32-bit range, or an unsigned hexadecimal number of one to
// eight digits after "$", "x", "X", "0x" or "0X"; digits run to the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The value, or nothing when the text is not an integer.
std::optional<int32_t> TryStrToInt(std::string_view text);

// The value; throws EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// The value, or the fallback when the text is not an integer.
int32_t StrToIntDef(std::string_view text, int32_t fallback);
