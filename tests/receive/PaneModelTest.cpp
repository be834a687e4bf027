/*
 * Pins down a pane's text after each kind of append: how a byte becomes an entry, when the oldest
 * text is cut, and how line breaks survive a cut. The typed suite runs its rules on both the
 * batched pane and the per-byte reference. Two cuts recur: a cap that removes 100 characters once
 * the text passes 5000, and an optional window measured in units of 4 characters for decimal and 3
 * for hex. The last tests check the line break conversions and the change a batch reports.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>

#include "BatchedPane.h"
#include "CaseName.h"
#include "PaneModel.h"
#include "PaneReference.h"

namespace {

using namespace std::string_literals;

const PaneWindow kNoWindow{};

std::u16string Widen(const char* text) {
    return {text, text + std::char_traits<char>::length(text)};
}

std::u16string DecimalEntry(int value) {
    char entry[8];
    std::snprintf(entry, sizeof entry, "%03d ", value % 256);
    return Widen(entry);
}

std::u16string HexEntry(int value) {
    char entry[8];
    std::snprintf(entry, sizeof entry, "%02X ", value % 256);
    return Widen(entry);
}

// The entries of the values first..last (each taken modulo 256), oldest first.
std::u16string Entries(const std::function<std::u16string(int)>& entry, int first, int last) {
    // Stays empty when last is below first, which the window test needs for a pane that was just
    // emptied.
    std::u16string text;
    for (int value = first; value <= last; ++value)
        text += entry(value);
    return text;
}

// Every rule below must hold for the fast model, batch by batch as the console applies it, and for
// the per-byte reference that the equivalence tests trust.
template <typename Pane>
class PaneRules : public ::testing::Test {};

struct PaneKindNames {
    template <typename Pane>
    static std::string GetName(int) {
        return std::is_same_v<Pane, BatchedPane> ? "Model" : "Reference";
    }
};

using PaneKinds = ::testing::Types<BatchedPane, PaneReference>;
TYPED_TEST_SUITE(PaneRules, PaneKinds, PaneKindNames);

TYPED_TEST(PaneRules, EntryOfEachMode) {
    struct Row {
        uint8_t value;
        std::u16string decimal, hex, character;
    };
    // As characters, 0 shows nothing, and 10 and 13 each give a full line break. From 0x80 on code
    // page 1251 applies; 0x98, which has no letter there, keeps its value.
    const Row rows[] = {
        {0, u"000 ", u"00 ", u""},         {5, u"005 ", u"05 ", u"\x05"},
        {10, u"010 ", u"0A ", u"\r\n"},    {13, u"013 ", u"0D ", u"\r\n"},
        {65, u"065 ", u"41 ", u"A"},       {0x98, u"152 ", u"98 ", u"\u0098"},
        {191, u"191 ", u"BF ", u"\u0457"}, {192, u"192 ", u"C0 ", u"\u0410"},
        {255, u"255 ", u"FF ", u"\u044F"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        TypeParam decimal, hex, character;
        decimal.AppendDecimal(row.value, kNoWindow);
        hex.AppendHex(row.value, kNoWindow);
        character.AppendCharacter(row.value);
        EXPECT_EQ(decimal.Text(), row.decimal);
        EXPECT_EQ(hex.Text(), row.hex);
        EXPECT_EQ(character.Text(), row.character);
    }
}

TYPED_TEST(PaneRules, CharactersBreakLinesAndSkipZero) {
    struct Row {
        std::u16string initial;
        std::string bytes;
        std::u16string expected;
    };
    // Each received CR or LF is a break of its own, so CR LF gives two, with or without a zero
    // between. The s suffix keeps the zero bytes, at which a plain literal would end.
    const Row rows[] = {
        {u"", "a\rb", u"a\r\nb"},       {u"", "a\nb", u"a\r\nb"}, {u"", "\r\n", u"\r\n\r\n"},
        {u"", "\n\r", u"\r\n\r\n"},     {u"", "a\0b"s, u"ab"},    {u"", "\r\0\n"s, u"\r\n\r\n"},
        {u"x\r\n", "\n", u"x\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.bytes));
        TypeParam pane(row.initial);
        for (char byte : row.bytes)
            pane.AppendCharacter(static_cast<uint8_t>(byte));
        EXPECT_EQ(pane.Text(), row.expected);
    }
}

TYPED_TEST(PaneRules, InitialTextIsTakenAsSet) {
    struct Row {
        std::u16string initial, expected;
    };
    // Unlike received bytes, a CR LF pair here is one break, and a lone CR or LF is completed to a
    // pair. The text ends at its first zero, so of CR, zero, LF only the CR counts.
    const Row rows[] = {
        {u"a\nb", u"a\r\nb"},    {u"a\rb", u"a\r\nb"},     {u"a\r\nb", u"a\r\nb"},
        {u"\n\r", u"\r\n\r\n"},  {u"\r\r\n", u"\r\n\r\n"}, {u"ab\0cd"s, u"ab"},
        {u"a\r\0\n"s, u"a\r\n"}, {u"\0x"s, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.initial));
        EXPECT_EQ(TypeParam(row.initial).Text(), row.expected);
    }
}

TYPED_TEST(PaneRules, CapDrops25DecimalEntries) {
    TypeParam pane;
    // 1250 entries of 4 characters fill exactly 5000, which is not yet cut. One more makes 5004,
    // and losing 100 leaves 4904: entries 0 to 24 are gone.
    for (int value = 0; value < 1250; ++value)
        pane.AppendDecimal(value % 256, kNoWindow);
    ASSERT_EQ(pane.Text().size(), 5000u);

    pane.AppendDecimal(7, kNoWindow);
    EXPECT_EQ(pane.Text().size(), 4904u);
    EXPECT_EQ(pane.Text(), Entries(DecimalEntry, 25, 1249) + u"007 ");
}

TYPED_TEST(PaneRules, CapLeavesHexPaneStartingInsideAnEntry) {
    TypeParam pane;
    // The cut takes 100 characters, not whole entries: 33 hex entries make 99, and the hundredth
    // is the "2" of "21 ".
    for (int value = 0; value < 1666; ++value)
        pane.AppendHex(value % 256, kNoWindow);
    ASSERT_EQ(pane.Text().size(), 4998u);

    pane.AppendHex(0xAB, kNoWindow);  // 5001 characters; the cut ends inside entry 33, "21 "
    EXPECT_EQ(pane.Text().size(), 4901u);
    EXPECT_EQ(pane.Text().substr(0, 2), u"1 ");
    EXPECT_EQ(pane.Text(), u"1 " + Entries(HexEntry, 34, 1665) + u"AB ");
}

TYPED_TEST(PaneRules, CapDrops100Characters) {
    std::u16string letters;
    for (int i = 0; i < 5001; ++i)
        letters += static_cast<char16_t>(u'a' + i % 26);
    TypeParam pane;
    for (char16_t letter : letters)
        pane.AppendCharacter(static_cast<uint8_t>(letter));
    EXPECT_EQ(pane.Text(), letters.substr(100));
}

TYPED_TEST(PaneRules, CapCutBetweenCrAndLfLeavesWholeLineBreak) {
    // 99 + 2 + 4897 is 4998, so the next entry brings the cut. It leaves a lone LF, which is
    // completed to CR LF, so the pane holds 4903 characters and not 4902.
    const std::u16string typed = std::u16string(99, u'a') + u"\r\n" + std::u16string(4897, u'b');
    TypeParam pane(typed);
    pane.AppendDecimal(1, kNoWindow);  // 5002 characters; the first 100 end with the CR
    EXPECT_EQ(pane.Text(), u"\r\n" + std::u16string(4897, u'b') + u"001 ");
}

TYPED_TEST(PaneRules, TypedTextCountsForTheCap) {
    TypeParam pane(std::u16string(4998, u'x'));
    pane.AppendDecimal(1, kNoWindow);
    EXPECT_EQ(pane.Text(), std::u16string(4898, u'x') + u"001 ");
}

TYPED_TEST(PaneRules, CapActsEvenWhenAZeroByteAddsNothing) {
    // One append cuts 100 characters once, however far the text is above the cap: 6000 becomes
    // 5900, still over 5000.
    TypeParam pane(std::u16string(6000, u'x'));
    pane.AppendCharacter(0);
    EXPECT_EQ(pane.Text().size(), 5900u);
}

// After each byte the pane must hold the newest entries, as many as the window leaves.
TYPED_TEST(PaneRules, WindowDropsOldestEntriesInWholeGroups) {
    struct Mode {
        const char* name;
        std::function<void(TypeParam&, uint8_t, const PaneWindow&)> append;
        std::function<std::u16string(int)> entry;
    };
    const Mode modes[] = {
        {"decimal", &TypeParam::AppendDecimal, DecimalEntry},
        {"hex", &TypeParam::AppendHex, HexEntry},
    };
    const PaneWindow windows[] = {{true, 16, 8}, {true, 0, 5}, {true, 3, 1}, {true, 0, 1}};
    for (const Mode& mode : modes) {
        for (const PaneWindow& window : windows) {
            SCOPED_TRACE(testing::Message()
                         << mode.name << " B=" << window.bufSize << " G=" << window.groupSize);
            TypeParam pane;
            int held = 0;
            for (int value = 0; value < 100; ++value) {
                mode.append(pane, static_cast<uint8_t>(value), window);
                ++held;
                // Reaching B + G drops one group. With 16 and 8 the 24th entry cuts the pane back
                // to 16; with 0 and 5 each fifth entry empties it.
                if (held == window.bufSize + window.groupSize)
                    held = window.bufSize;
                ASSERT_EQ(pane.Text(), Entries(mode.entry, value - held + 1, value))
                    << "after byte " << value;
            }
        }
    }
}

TYPED_TEST(PaneRules, HexWindowCountsMixedTextInUnitsOf3) {
    const PaneWindow window{true, 4, 2};
    TypeParam pane;
    // 4 + 4 * 3 is 16, and 16 / 3 rounds down to 5 units. The later cut takes 2 * 3 characters,
    // "xxxx01", so the space of that entry stays.
    for (int i = 0; i < 4; ++i)
        pane.AppendCharacter('x');
    for (int value = 1; value <= 4; ++value)
        pane.AppendHex(value, window);
    EXPECT_EQ(pane.Text(), u"xxxx01 02 03 04 ");  // 16 characters: 5 units, below B + G
    pane.AppendHex(5, window);                    // 6 units: one group of 2 units goes
    EXPECT_EQ(pane.Text(), u" 02 03 04 05 ");
}

TYPED_TEST(PaneRules, TypedTextCountsForTheWindow) {
    const PaneWindow window{true, 2, 2};
    TypeParam pane(u"hello");
    pane.AppendDecimal(1, window);
    pane.AppendDecimal(2, window);
    EXPECT_EQ(pane.Text(), u"hello001 002 ");
    pane.AppendDecimal(3, window);  // 17 characters: 4 units of 4, "hello001" goes
    EXPECT_EQ(pane.Text(), u" 002 003 ");
}

TYPED_TEST(PaneRules, WindowCutBetweenCrAndLfLeavesWholeLineBreak) {
    const PaneWindow window{true, 1, 1};
    // 7 + 4 = 11 characters are 2 whole units of 4, which reaches B + G, so one unit goes.
    TypeParam pane(u"abc\r\nxy");
    pane.AppendDecimal(1, window);  // "abc\r" goes, the lone LF becomes a line break again
    EXPECT_EQ(pane.Text(), u"\r\nxy001 ");
    // Now 12 characters make 3 units, so two groups go in one append, 8 characters, which leaves B
    // units.
    pane.AppendDecimal(2, window);
    EXPECT_EQ(pane.Text(), u"002 ");
}

TYPED_TEST(PaneRules, SizesWithoutAWindowLeaveOnlyTheCap) {
    // A window needs B of at least 0, G of at least 1 and a sum that fits in an int; 1 + INT_MAX
    // does not.
    const PaneWindow windows[] = {
        {true, 0, 0},       {true, 16, 0},      {true, 16, -1},
        {true, -1, 8},      {true, INT_MIN, 1}, {true, INT_MIN, INT_MIN},
        {true, 1, INT_MAX}, {true, INT_MAX, 1}, {true, INT_MAX, INT_MAX},
    };
    for (const PaneWindow& window : windows) {
        SCOPED_TRACE(testing::Message() << "B=" << window.bufSize << " G=" << window.groupSize);
        TypeParam decimal, hex, decimalUncut, hexUncut;
        // 1800 entries are 7200 decimal and 5400 hex characters, so both kinds of pane pass the
        // cap.
        for (int value = 0; value < 1800; ++value) {
            decimal.AppendDecimal(value % 256, window);
            hex.AppendHex(value % 256, window);
            decimalUncut.AppendDecimal(value % 256, kNoWindow);
            hexUncut.AppendHex(value % 256, kNoWindow);
        }
        EXPECT_EQ(decimal.Text(), decimalUncut.Text());
        EXPECT_EQ(hex.Text(), hexUncut.Text());
    }
}

TYPED_TEST(PaneRules, ClearStartsAfresh) {
    const PaneWindow window{true, 16, 8};
    TypeParam pane(u"typed\r\n");
    for (int value = 0; value < 20; ++value)
        pane.AppendDecimal(value, window);
    pane.Clear();
    EXPECT_EQ(pane.Text(), u"");
    // 23 is one short of B + G, so nothing may be cut. A count left over from the 20 earlier
    // entries would cut here.
    for (int value = 0; value < 23; ++value)
        pane.AppendDecimal(value, window);
    EXPECT_EQ(pane.Text(), Entries(DecimalEntry, 0, 22));
}

// The letters and digits of a text, each other character as '_': for the names of cases.
std::string AsciiName(size_t index, std::u16string_view text) {
    std::string ascii;
    for (const char16_t c : text)
        ascii += c < 0x80 ? static_cast<char>(c) : '_';
    return CaseName(index, ascii);
}

// One text in three forms: as put, with any kind of break; as shown, with LF; and as the pane
// counts it, with CR LF.
struct LineBreakRow {
    std::u16string put, shown, pane;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineBreakRow.
void PrintTo(const LineBreakRow& row, std::ostream* out) {
    *out << testing::PrintToString(row.put) << " | " << testing::PrintToString(row.shown);
}

class PaneTextCase : public testing::TestWithParam<LineBreakRow> {};

TEST_P(PaneTextCase, IsShownWithLineFeedsAndCountedWithCrLf) {
    // ShownText makes one LF of each CR, LF or CR LF pair and stops at the first zero, so LF CR CR
    // LF becomes three breaks. PaneTextOf then widens each LF to a pair.
    EXPECT_EQ(ShownText(GetParam().put), GetParam().shown);
    EXPECT_EQ(PaneTextOf(GetParam().shown), GetParam().pane);
}

INSTANTIATE_TEST_SUITE_P(PutTexts, PaneTextCase,
                         testing::Values(LineBreakRow{u"", u"", u""},
                                         LineBreakRow{u"a\nb\n", u"a\nb\n", u"a\r\nb\r\n"},
                                         LineBreakRow{u"\n\n", u"\n\n", u"\r\n\r\n"},
                                         LineBreakRow{u"a\rb", u"a\nb", u"a\r\nb"},
                                         LineBreakRow{u"a\r\nb\r", u"a\nb\n", u"a\r\nb\r\n"},
                                         LineBreakRow{u"\n\r\r\n", u"\n\n\n", u"\r\n\r\n\r\n"},
                                         LineBreakRow{u"ab\0c\nd"s, u"ab", u"ab"},
                                         LineBreakRow{u"001 \u044F", u"001 \u044F", u"001 \u044F"}),
                         [](const testing::TestParamInfo<LineBreakRow>& info) {
                             return AsciiName(info.index, info.param.put);
                         });

// What a batch hands the view: the shown characters to cut, whole line breaks included, and the
// added text with line feeds; what the batch cut of its own entries is not handed over at all.
TEST(PaneModel, ABatchIsOneCutOfTheShownTextAndOneAddition) {
    // The text in shown is what the view holds before the batch. The cut in change counts its
    // characters, where a break is one and not two as in the pane text.
    struct Row {
        const char* name;
        std::u16string shown;
        std::function<void(PaneModel&)> batch;
        PaneChange change;
    };
    const PaneWindow oneAndOne{true, 1, 1};
    // In the hex row below, 6 + 3 = 9 characters are 3 units of 3, so one unit goes: "a" and a CR
    // LF, which are 2 shown characters.
    const PaneWindow twoAndOne{true, 2, 1};
    const Row rows[] = {
        {"nothing", u"ab", [](PaneModel&) {}, {0, u""}},
        {"entries added", u"ab", [](PaneModel& m) { m.AppendHex(0xAB, kNoWindow); }, {0, u"AB "}},
        {"window cuts shown entries",
         u"001 002 ",
         [&](PaneModel& m) { m.AppendDecimal(3, oneAndOne); },
         {8, u"003 "}},
        {"cut before a line break it would split",
         u"abc\nxy",
         [&](PaneModel& m) { m.AppendDecimal(1, oneAndOne); },
         {3, u"001 "}},
        {"line breaks count twice",
         u"a\n\nb",  // pane text "a\r\n\r\nb", 6 characters
         [&](PaneModel& m) { m.AppendHex(1, twoAndOne); },
         {2, u"01 "}},
        {"cut into the batch's own entries",
         u"x",
         [&](PaneModel& m) {
             // After 1 the pane is "x001 ", 5 characters or 1 unit. Each later entry makes 9 and
             // cuts 4, first "x001", then " 002", so of the shown text just the x goes.
             for (int value = 1; value <= 3; ++value)
                 m.AppendDecimal(value, oneAndOne);
         },
         {1, u" 003 "}},
        {"received line breaks",
         u"",
         [](PaneModel& m) {
             for (const uint8_t byte :
                  {uint8_t{'a'}, uint8_t{'\r'}, uint8_t{'\n'}, uint8_t{0}, uint8_t{'b'}})
                 m.AppendCharacter(byte);
         },
         {0, u"a\n\nb"}},
        {"clear",
         u"typed\n",
         [](PaneModel& m) {
             // This entry is not handed over: the clear drops it, and only the 6 shown characters
             // are reported as cut.
             m.AppendDecimal(1, kNoWindow);
             m.Clear();
             m.AppendDecimal(2, kNoWindow);
         },
         {6, u"002 "}},
        {"cap over a long batch",
         std::u16string(4000, u'x'),
         [](PaneModel& m) {
             // 20000 characters go in against a cap of 5000. The 4000 shown ones are all cut, and
             // the cuts of 25 entries happen to end with exactly 1250 held, 3750 to 4999.
             for (int value = 0; value < 5000; ++value)
                 m.AppendDecimal(value % 256, kNoWindow);
         },
         {4000, Entries(DecimalEntry, 3750, 4999)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PaneModel model(row.shown);
        row.batch(model);
        EXPECT_EQ(model.Change(), row.change);
    }
}

}  // namespace
