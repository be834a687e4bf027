/*
 * Checks the conversion of text to 32-bit integers by running one table of texts through three
 * functions. For refused text TryStrToInt gives an empty optional, StrToIntDef the caller's
 * default and StrToInt an EConvertError, whose wording the last test pins down.
 */
#include <gtest/gtest.h>

#include "CaseName.h"
#include "Exception.h"
#include "IntConv.h"

namespace {

struct Case {
    const char* text;
    std::optional<int32_t> expected;
};

// Leading spaces are accepted, but a leading tab or a trailing space is not. Hexadecimal starts
// with $, x or 0x and needs at least one digit. It may fill all 32 bits, so $FFFFFFFF is -1, while
// decimal 2147483648 is already out of range.
const Case kCases[] = {
    {"0", 0},
    {"148", 148},
    {"  148", 148},
    {"+5", 5},
    {"-1", -1},
    {"-0", 0},
    {"007", 7},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"$FF", 255},
    {"$ff", 255},
    {"x10", 16},
    {"X10", 16},
    {"0x10", 16},
    {"0X1f", 31},
    {"$FFFFFFFF", -1},
    {"$7FFFFFFF", INT32_MAX},
    {"$100000000", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"-$10", std::nullopt},
    {"$G", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"+", std::nullopt},
    {"- 5", std::nullopt},
    {"12 ", std::nullopt},
    {"12.5", std::nullopt},
    {"\t12", std::nullopt},
    {"abc", std::nullopt},
    {"\"5\"", std::nullopt},
};

// Shown when a case fails: the exact text, which its name gives only in letters and digits.
void PrintTo(const Case& c, std::ostream* out) {
    *out << "text '" << c.text << "'";
}

class IntConvText : public testing::TestWithParam<Case> {};

TEST_P(IntConvText, ReadsAsTheValueOrIsRefused) {
    const Case& c = GetParam();
    EXPECT_EQ(TryStrToInt(c.text), c.expected);
    // No row expects 12345, so that result shows that the default was used.
    EXPECT_EQ(StrToIntDef(c.text, 12345), c.expected.value_or(12345));
    if (c.expected) {
        EXPECT_EQ(StrToInt(c.text), *c.expected);
    } else {
        EXPECT_THROW(StrToInt(c.text), EConvertError);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, IntConvText, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return CaseName(info.index, info.param.text);
                         });

TEST(IntConv, ErrorMessageQuotesTheWholeText) {
    // The second row shows that the message keeps the leading space, which the conversion itself
    // would skip.
    const std::pair<const char*, const char*> messages[] = {
        {"", "'' is not a valid integer value"},
        {" 12a", "' 12a' is not a valid integer value"},
        {"Привет", "'Привет' is not a valid integer value"},
    };
    for (auto [text, message] : messages) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "no error for " << text;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

}  // namespace
