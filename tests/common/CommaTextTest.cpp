#include <gtest/gtest.h>

#include "CommaText.h"

namespace {

using Items = std::vector<std::string>;

struct Case {
    std::string_view text;
    Items expected;
};

TEST(CommaText, TableOfCases) {
    using namespace std::string_view_literals;
    const Case cases[] = {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text: [" << c.text << "]");
        EXPECT_EQ(SplitCommaText(c.text), c.expected);
    }
}

}  // namespace
