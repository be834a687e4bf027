/*
 * Runs SplitCommaText over a table of texts and compares the items it returns, in order and
 * including empty ones. Each row becomes its own named test.
 */
#include <gtest/gtest.h>

#include "CaseName.h"
#include "CommaText.h"

namespace {

using Items = std::vector<std::string>;

struct Case {
    std::string_view text;
    Items expected;
};

using namespace std::string_view_literals;

// A run of blanks separates items, and blanks around a comma belong to that one separator. A final
// comma adds an empty item, but not when a blank follows: "148," gives two items, "148, " one.
// Inside quotes a doubled quote stands for one, and a missing closing quote is accepted.
// Characters such as \x01 count as blanks, and a NUL ends the text.
const Case kCases[] = {
    {"148, 0", {"148", "0"}},
    {"148 0", {"148", "0"}},
    {"148,0", {"148", "0"}},
    {"148,,0", {"148", "", "0"}},
    {"148,", {"148", ""}},
    {"148, ", {"148"}},
    {"148 ,0", {"148", "0"}},
    {"148 , , 0", {"148", "", "0"}},
    {"", {}},
    {"   ", {}},
    {" \t\r\n", {}},
    {",", {"", ""}},
    {",5", {"", "5"}},
    {"  5  ", {"5"}},
    {"\t1\t2\r\n3", {"1", "2", "3"}},
    {"\"5\"", {"5"}},
    {"\"1, 2\",3", {"1, 2", "3"}},
    {"\"a\"\"b\"", {"a\"b"}},
    {"\"a\"b", {"a", "b"}},
    {"\"\"", {""}},
    {"\"\",5", {"", "5"}},
    {"\"abc", {"abc"}},
    {"\"a\"\"b", {"a\"b"}},
    {"\"", {""}},
    {"a\"b", {"a\"b"}},
    {"$FF,0x10,-1", {"$FF", "0x10", "-1"}},
    {"Привет,мир", {"Привет", "мир"}},
    {"\xC0\xFF \x80", {"\xC0\xFF", "\x80"}},
    {"1,2\0,3"sv, {"1", "2"}},
    {"1\x01"
     "2\x1F"
     "3",
     {"1", "2", "3"}},
    {"1!2", {"1!2"}},
};

// Shown when a case fails: the exact text, which its name gives only in letters and digits.
void PrintTo(const Case& c, std::ostream* out) {
    *out << "text [" << c.text << "]";
}

class CommaText : public testing::TestWithParam<Case> {};

TEST_P(CommaText, SplitsIntoItems) {
    EXPECT_EQ(SplitCommaText(GetParam().text), GetParam().expected);
}

// The index is passed along because texts like "148, 0" and "148 0" differ only in punctuation,
// and gtest needs distinct names.
INSTANTIATE_TEST_SUITE_P(Texts, CommaText, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return CaseName(info.index, info.param.text);
                         });

}  // namespace
