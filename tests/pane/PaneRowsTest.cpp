// Where a pane's rows break: the word wrap of a monospaced text view, counted from characters,
// and kept up to date as the text is cut at its front and added to at its end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "CaseName.h"
#include "PaneRows.h"

namespace {

// A font whose characters in `inkPastEdge` would reach past the row's edge from the last column.
PaneRows::InkPassesEdge InkOf(std::u16string inkPastEdge) {
    // The predicate owns its copy of the characters, so it stays valid after this function's
    // argument is gone; a PaneRows goes on using it in later updates, which are handed no
    // predicate. An empty set answers false for each character, which leaves the ink out of the
    // wrap.
    return [inkPastEdge = std::move(inkPastEdge)](char16_t ch) {
        return inkPastEdge.find(ch) != std::u16string::npos;
    };
}

// Lays out the text and returns each row as a string. Hanging blanks and tabs are part of their
// row, but the line feed that ends a paragraph is not: u"ab\ncd\n\nef" gives "ab", "cd", "" and
// "ef".
std::vector<std::u16string> Rows(std::u16string_view text, int columns,
                                 const std::u16string& inkPastEdge, bool firstWordKeepsInk) {
    PaneRows rows;
    rows.Reset(text, columns, InkOf(inkPastEdge), firstWordKeepsInk);
    std::vector<std::u16string> result;
    // Empty text still counts one row, so the result then holds one empty string rather than
    // nothing.
    for (size_t row = 0; row < rows.Count(); ++row) {
        const size_t start = rows.Start(row);
        // substr wants a length, not an end: in u"ab\ncd" the second row starts at 3 and ends at
        // 5, so 2 characters are taken.
        result.emplace_back(text.substr(start, rows.End(text, row) - start));
    }
    return result;
}

using RowList = std::vector<std::u16string>;

struct WrapCase {
    const char* name;
    std::u16string text;
    // 0 is laid out as one column, so that each row still takes a character.
    int columns;
    RowList rows;
    // The cases are filled in by position, so one that sets firstWordKeepsInk has to give this
    // field first.
    std::u16string inkPastEdge = {};
    // Matters where a row's first word ends in ink at the last column and a blank follows: at 8
    // columns u"abcdefgw cd" breaks into "abcdefgw " and "cd" when true, into "abcdefg" and "w cd"
    // when false.
    bool firstWordKeepsInk = true;
};
// Widths sit right at the limit where a break changes. In u"ab\tcd e" the tab runs from column 2
// to the stop at 8, "cd" ends at 10, the blank at 11 and "e" at 12: 12 columns hold it all, 11
// send "e" to the next row.
const WrapCase kWraps[] = {
    {"empty text is one row", u"", 10, {u""}},
    {"entries fit with their last blank past the edge", u"001 002 003 ", 7, {u"001 002 ", u"003 "}},
    {"a row takes as many entries as fit", u"001 002 003 004 ", 11, {u"001 002 003 ", u"004 "}},
    {"a word that does not fit moves on whole", u"ab cdef", 5, {u"ab ", u"cdef"}},
    {"a word longer than a row breaks anywhere", u"abcdefgh", 3, {u"abc", u"def", u"gh"}},
    {"the long word starts its own row", u"a bcdefgh", 3, {u"a ", u"bcd", u"efg", u"h"}},
    {"a long word after blanks alone fills their row", u"  abcdefgh", 5, {u"  abc", u"defgh"}},
    {"blanks wider than the row end it", u"        ab", 5, {u"        ", u"ab"}},
    {"blanks hang at the row's end", u"ab      cd", 3, {u"ab      ", u"cd"}},
    {"line feeds start rows", u"ab\ncd\n\nef", 10, {u"ab", u"cd", u"", u"ef"}},
    {"a final line feed leaves an empty last row", u"ab\n", 10, {u"ab", u""}},
    {"invisible characters take no column",
     u"a\x01\x02"
     u"bc d",
     3,
     {u"a\x01\x02"
      u"bc ",
      u"d"}},
    {"a tab reaches the next tab stop", u"ab\tcd e", 12, {u"ab\tcd e"}},
    {"a word after a tab moves on whole", u"ab\tcd e", 11, {u"ab\tcd ", u"e"}},
    {"tab stops count from the row's start", u"abcdef ghi\tj", 8, {u"abcdef ", u"ghi\t", u"j"}},
    {"a tab that passes the edge ends its row", u"abcdefghi\t x", 10, {u"abcdefghi\t", u" x"}},
    {"blanks past the edge end the row before a tab",
     u"abcdefgh   \tx",
     10,
     {u"abcdefgh   ", u"\tx"}},
    {"no-break space joins words", u"ab\u00A0cd e", 5, {u"ab\u00A0cd ", u"e"}},
    {"one column still advances", u"abc", 0, {u"a", u"b", u"c"}},
    {"the first character after blanks that fill the row stays",
     u"     abc",
     5,
     {u"     a", u"bc"}},
    // Ink past the edge from the last column, here of w and _.
    {"a word whose ink passes the edge moves on", u"ab cdefw", 8, {u"ab ", u"cdefw"}, u"w_"},
    {"ink short of the last column stays", u"ab cdwfg xy", 8, {u"ab cdwfg ", u"xy"}, u"w_"},
    {"a first word keeps its ink when a blank follows",
     u"abcdefgw cd",
     8,
     {u"abcdefgw ", u"cd"},
     u"w_"},
    {"a first word keeps its ink when a tab follows",
     u"abcdefg_\tx",
     8,
     {u"abcdefg_\t", u"x"},
     u"w_"},
    {"a first word that ends the text breaks before the ink",
     u"abcdefgw",
     8,
     {u"abcdefg", u"w"},
     u"w_"},
    {"a word broken anywhere leaves the ink to the next row",
     u"abcdefgwxyz",
     8,
     {u"abcdefg", u"wxyz"},
     u"w_"},
    {"ink after blanks goes to the next row", u"  abcdew", 8, {u"  abcde", u"w"}, u"w_"},
    {"the first character after blanks keeps its ink", u"       wx", 8, {u"       w", u"x"}, u"w_"},
    // An editor that breaks a first word before its ink whatever follows.
    {"a first word breaks before its ink although a blank follows",
     u"abcdefgw cd",
     8,
     {u"abcdefg", u"w cd"},
     u"w_",
     false},
    {"a first word keeps its ink when a tab follows, with either rule",
     u"abcdefg_\tx",
     8,
     {u"abcdefg_\t", u"x"},
     u"w_",
     false},
};

// GoogleTest finds this by the argument's type, so it must stay in WrapCase's namespace; without
// it a failure would print the raw bytes of the case.
void PrintTo(const WrapCase& c, std::ostream* out) {
    *out << c.name;
}

class PaneRowsWrap : public testing::TestWithParam<WrapCase> {};

TEST_P(PaneRowsWrap, WordWrapOfAMonospacedView) {
    EXPECT_EQ(Rows(GetParam().text, GetParam().columns, GetParam().inkPastEdge,
                   GetParam().firstWordKeepsInk),
              GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Texts, PaneRowsWrap, testing::ValuesIn(kWraps), RowName());

TEST(PaneRows, RowOfAnOffsetIsTheRowThatBeginsThereAtABreak) {
    const std::u16string text = u"001 002 003 \nab";
    PaneRows rows;
    rows.Reset(text, 8);  // "001 002 " | "003 " | "ab"
    ASSERT_EQ(rows.Count(), 3u);
    EXPECT_EQ(rows.RowOf(0), 0u);
    EXPECT_EQ(rows.RowOf(7), 0u);
    // Offset 8 is both the end of the first row and the start of the second; the row that begins
    // there wins.
    EXPECT_EQ(rows.RowOf(8), 1u);
    EXPECT_EQ(rows.RowOf(12), 1u);  // the line feed belongs to the row it ends
    EXPECT_EQ(rows.RowOf(13), 2u);
    // The offset one past the last character, 15 here, is valid and lies in the last row.
    EXPECT_EQ(rows.RowOf(text.size()), 2u);
}

// Where a plain text editor measures each row's end, and so colours a selection up to.
TEST(PaneRows, MeasuredEndLeavesOutTheBlanksARowDoesNotTakeIn) {
    struct MeasureCase {
        const char* name;
        std::u16string text;
        int columns;
        // What each row spans from its start to its measured end. Left-out blanks still belong to
        // the row: in the first case the row holds offsets 0 to 10, but is measured only up to 7.
        RowList measured;
    };
    const MeasureCase cases[] = {
        {"a wrapped row leaves out its last blanks", u"001 002    003", 10, {u"001 002", u"003"}},
        {"a paragraph's last row takes in the blanks that fit",
         u"001 002 \n003  ",
         10,
         {u"001 002 ", u"003  "}},
        {"blanks past the edge stay out at a paragraph's end", u"abc      \nd", 5, {u"abc", u"d"}},
        {"a tab that fits is taken in", u"ab\t  cdefghi", 10, {u"ab\t", u"cdefghi"}},
        {"a tab past the edge is not", u"abcdefghi\t x", 10, {u"abcdefghi", u" x"}},
        {"blanks before a tab past the edge are", u"        \tab", 8, {u"        ", u"ab"}},
        {"a tab that begins the row is, even past the edge", u"\tab", 5, {u"\t", u"ab"}},
        {"a row of blanks wider than the row takes in none",
         u"          \tx",
         8,
         {u"", u"\t", u"x"}},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(c.name);
        PaneRows rows;
        rows.Reset(c.text, c.columns);
        RowList measured;
        for (size_t row = 0; row < rows.Count(); ++row) {
            const size_t start = rows.Start(row);
            measured.emplace_back(c.text.substr(start, rows.MeasuredEnd(c.text, row) - start));
        }
        EXPECT_EQ(measured, c.measured);
    }
}

// Whatever is cut and added, the rows kept up to date are those laid out afresh: in text with
// paragraphs, and in one long paragraph of entries whose cuts now and then fall on a row's start.
TEST(PaneRows, UpdatedRowsEqualRowsLaidOutAfresh) {
    // A fixed seed, with remainders in place of a library distribution, repeats the same steps in
    // each run, so a reported step can be reproduced.
    std::mt19937 random(15);
    // Repeated characters weigh the draw: of the first set's 24, three are blanks and two are line
    // feeds. The second set has no line feed, so its text stays one paragraph, and it has no inked
    // character either.
    const std::u16string alphabets[] = {u"0123456789ABCDEF   \n\n\t\x01\u0430", u"0 "};
    const std::u16string inkPastEdge = u"AF";
    for (const std::u16string& alphabet : alphabets) {
        for (int columns : {1, 7, 28, 81}) {
            std::u16string text;
            PaneRows rows;
            // Laid out once per width and from then on only updated, so a mistake in one step
            // carries into the following ones.
            rows.Reset(text, columns, InkOf(inkPastEdge));
            for (int step = 0; step < 400; ++step) {
                SCOPED_TRACE(testing::Message() << columns << " columns, step " << step);
                size_t cut = 0;
                // About a third of the steps cut at any offset, the whole text included; the + 1
                // also avoids a remainder by zero on empty text. Another third cut at a row's
                // start, read before the erase while the rows still describe the old text. The
                // rest cut nothing.
                if (random() % 3 == 0)
                    cut = random() % (text.size() + 1);
                else if (random() % 2 == 0 && rows.Count() > 1)
                    cut = rows.Start(random() % rows.Count());
                text.erase(0, cut);
                for (size_t added = random() % 60; added > 0; --added)
                    text += alphabet[random() % alphabet.size()];
                // Update expects the text after both changes, plus the count taken from its front:
                // 100 characters with 30 cut and 10 added means 80 characters and a cut of 30.
                rows.Update(text, cut);
                PaneRows fresh;
                fresh.Reset(text, columns, InkOf(inkPastEdge));
                // Equal counts must be certain before the loop asks the fresh layout for the same
                // row numbers.
                ASSERT_EQ(rows.Count(), fresh.Count());
                for (size_t row = 0; row < rows.Count(); ++row)
                    ASSERT_EQ(rows.Start(row), fresh.Start(row)) << "row " << row;
            }
        }
    }
}

}  // namespace
