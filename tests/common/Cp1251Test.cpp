/*
 * Checks conversion between UTF-8 and the one-byte Cyrillic code page 1251 in both directions,
 * including text that has no equivalent.
 */
#include <gtest/gtest.h>

#include "Cp1251.h"

namespace {

TEST(Cp1251, RoundTripsEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251, KnownCharacters) {
    EXPECT_EQ(Cp1251ToUnicode(0xC0), u'А');
    EXPECT_EQ(Cp1251ToUnicode(0xFF), u'я');
    EXPECT_EQ(Cp1251ToUnicode(0xA8), u'Ё');
    EXPECT_EQ(Cp1251ToUnicode(0x88), u'€');
    // Code page 1251 assigns no character to 0x98; giving it the code point of the same number
    // lets it survive the round trip above.
    EXPECT_EQ(Cp1251ToUnicode(0x98), char16_t{0x98});
    EXPECT_EQ(Utf8ToCp1251("Порт"), "\xCF\xEE\xF0\xF2");
}

TEST(Cp1251, UnmappableAndBrokenTextBecomesQuestionMarks) {
    EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xAD"
                           "b"),
              "a?b");  // a CJK character
    EXPECT_EQ(Utf8ToCp1251("a\xFF"
                           "b"),
              "a?b");                      // not UTF-8
    EXPECT_EQ(Utf8ToCp1251("\xD0"), "?");  // cut short
}

}  // namespace
