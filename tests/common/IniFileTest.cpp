/*
 * Exercises TIniFile on real files, and in places the same names on an IniDocument in memory.
 * Tests put raw bytes on disk where they need them, call the object and compare the values read or
 * the exact bytes left behind, so both parsing and file layout are pinned down. Tables of rows
 * feed the parameterized tests; the largest crosses the line-end variants of one sample with a
 * list of reads. Later tests cover files and names that are refused, and batches, whose changes
 * stay in memory until the outermost EndUpdate.
 */
#include <optional>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "IniFile.h"
#include "IniFileFixture.h"
#include "TempFolder.h"

namespace {

// One read from the sample. A read that finds nothing is expected to give "<default>", the text
// the fixture's Read passes as its default.
struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

// Cyrillic in code page 1251: "[Прочее]", "Ключ=Значение".
const std::string kSample =
    "; comment=1\r\n"
    "Loose=before any section\r\n"
    "  [ Form ]  \r\n"
    "\tTop\t=\t 10 \t\r\n"
    "Left=\"  5 \"\r\n"
    "Width='7'\r\n"
    "Height=\"8'\r\n"
    "Name=a=b\r\n"
    "Quote=\"\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    ";Hidden=1\r\n"
    "TOP=99\r\n"
    "\r\n"
    "[form]\r\n"
    "Extra=1\r\n"
    "[Settings]\r\n"
    "PortName=COM3\r\n"
    "[\xCF\xF0\xEE\xF7\xE5\xE5]\r\n"
    "\xCA\xEB\xFE\xF7=\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\x98\r\n";

// Names match whatever their case and the blanks around them. The first of duplicates wins: Top
// gives 10, not 99, and Extra in the second [form] is not found. A matching pair of quotes is
// removed and the blanks inside it stay, while "8' and a lone quote are left as they are. Lines
// before the first section are reached with an empty section name. The last row's byte 0x98 comes
// back as U+0098, which is C2 98 in UTF-8.
const ReadCase kSampleReads[] = {
    {"Form", "Top", "10"},
    {"FORM", "tOP", "10"},
    {" Form\t", " Top ", "10"},
    {"Form", "Left", "  5 "},
    {"Form", "Width", "7"},
    {"Form", "Height", "\"8'"},
    {"Form", "Name", "a=b"},
    {"Form", "Quote", "\""},
    {"Form", "Empty", ""},
    {"Form", "NoEquals", "<default>"},
    {"Form", ";Hidden", "<default>"},
    {"Form", "Extra", "<default>"},
    {"Form", "Missing", "<default>"},
    {"Settings", "portname", "COM3"},
    {"Missing", "Top", "<default>"},
    {"", "Loose", "before any section"},
    {"ПРОЧЕЕ", "ключ", "Значение\xC2\x98"},
};

// The search goes on behind the inserted text, so a replacement containing the searched text is
// not replaced again. The searched text must not be empty: it would be found at every position and
// the loop would not end.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// The sample with the line ends of one system or another.
struct LineEndRow {
    const char* name;
    std::string bytes;
};

// GoogleTest calls this to show the row's parameter. The short name keeps the whole sample out of
// the output.
void PrintTo(const LineEndRow& row, std::ostream* out) {
    *out << row.name;
}

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << "[" << c.section << "] " << c.key;
}

// These rows are built from kSample during static initialization, which follows the order of
// definition within a source file, so kSample has to stay above them. The last row cuts the final
// CR LF, which makes the Cyrillic key end with the file.
const LineEndRow kLineEnds[] = {
    {"CR LF", kSample},
    {"LF", Replace(kSample, "\r\n", "\n")},
    {"CR", Replace(kSample, "\r\n", "\r")},
    {"no last line end", kSample.substr(0, kSample.size() - 2)},
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface
// instead of TestWithParam. Four line-end rows and 17 reads make 68 tests.
class IniFileSampleRead : public IniFileTest,
                          public testing::WithParamInterface<std::tuple<LineEndRow, ReadCase>> {};

TEST_P(IniFileSampleRead, ReadsLikeTheProfileFunctionsWhateverTheLineEnds) {
    const auto& [lineEnds, c] = GetParam();
    WriteBytes(fileName, lineEnds.bytes);
    EXPECT_EQ(Read(c.section, c.key), c.expected);
}

// The same read occurs with several line ends, so the line-end name goes in front to tell the
// tests apart.
std::string SampleReadName(const testing::TestParamInfo<std::tuple<LineEndRow, ReadCase>>& info) {
    const auto& [lineEnds, c] = info.param;
    return CaseName(info.index, std::string(lineEnds.name) + " " + c.section + " " + c.key);
}

INSTANTIATE_TEST_SUITE_P(Sample, IniFileSampleRead,
                         testing::Combine(testing::ValuesIn(kLineEnds),
                                          testing::ValuesIn(kSampleReads)),
                         SampleReadName);

TEST_F(IniFileTest, SectionValuesInFileOrderFirstOfDuplicates) {
    WriteBytes(fileName, "[A]\r\nb = 2\r\nnote\r\na='1'\r\nB=3\r\n[a]\r\nc=4\r\n");
    using Values = std::vector<std::pair<std::string, std::string>>;
    // The lower-case name finds [A]. B=3 is hidden by the earlier b, the line without an equals
    // sign is left out, the quotes around 1 are removed, and c does not appear because it stands
    // in a second section of the same name.
    EXPECT_EQ(ini.ReadSectionValues("a"), (Values{{"b", "2"}, {"a", "1"}}));
    EXPECT_EQ(ini.ReadSectionValues("Missing"), Values{});
}

// Integers and booleans use the program's conversion of text to numbers.
class IniFileNumbers : public IniFileTest {
protected:
    // The ini object is constructed before this runs, so it has to pick up a file that is written
    // afterwards.
    void SetUp() override {
        WriteBytes(fileName,
                   "[S]\r\nDec=10\r\nHex=$FF\r\nNeg=-1\r\nWord=abc\r\nEmpty=\r\n"
                   "Two=2\r\nZero=0\r\n");
    }
};

struct IntegerRow {
    const char* name;  // the key
    int32_t expected;
};

void PrintTo(const IntegerRow& row, std::ostream* out) {
    *out << row.name;
}

class IniFileInteger : public IniFileNumbers, public testing::WithParamInterface<IntegerRow> {};

TEST_P(IniFileInteger, ReadsAsTheValueOrTheDefault) {
    // No key in the file holds 77, so that result can only be the default.
    EXPECT_EQ(ini.ReadInteger("S", GetParam().name, 77), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, IniFileInteger,
                         testing::Values(IntegerRow{"Dec", 10}, IntegerRow{"Hex", 255},
                                         IntegerRow{"Neg", -1}, IntegerRow{"Word", 77},
                                         IntegerRow{"Empty", 77}, IntegerRow{"Missing", 77}),
                         RowName());

struct BoolRow {
    const char* key;
    bool fallback;
    bool expected;
};

void PrintTo(const BoolRow& row, std::ostream* out) {
    *out << row.key << ", default " << row.fallback;
}

class IniFileBool : public IniFileNumbers, public testing::WithParamInterface<BoolRow> {};

TEST_P(IniFileBool, ReadsAsNonZeroOrTheDefault) {
    EXPECT_EQ(ini.ReadBool("S", GetParam().key, GetParam().fallback), GetParam().expected);
}

// Zero, Two and Neg are paired with the opposite default, so a right answer cannot come from the
// default by accident. Word is not a number and appears with both defaults, to show that whichever
// is passed comes back.
INSTANTIATE_TEST_SUITE_P(
    Keys, IniFileBool,
    testing::Values(BoolRow{"Zero", true, false}, BoolRow{"Two", false, true},
                    BoolRow{"Neg", false, true}, BoolRow{"Word", true, true},
                    BoolRow{"Word", false, false}, BoolRow{"Missing", true, true}),
    [](const testing::TestParamInfo<BoolRow>& info) {
        // The suffix separates the two rows that share the key Word.
        return CaseName(info.index, std::string(info.param.key) +
                                        (info.param.fallback ? " DefaultTrue" : " DefaultFalse"));
    });

TEST_F(IniFileTest, MissingFileReadsEmptyAndFirstWriteCreatesIt) {
    EXPECT_EQ(ini.FileName(), fileName);
    EXPECT_EQ(Read("Form", "Top"), "<default>");
    // Deleting from a file that does not exist must not create it.
    ini.DeleteKey("Form", "Top");
    EXPECT_FALSE(std::filesystem::exists(fileName));

    ini.WriteInteger("Form", "Top", -10);
    ini.WriteString("Settings", "PortName", "COM1");
    ini.WriteBool("Settings", "ShiftData", false);
    ini.WriteBool("Settings", "ClearData", true);
    // Sections and keys stand in the order they were first written, and booleans are stored as 0
    // and 1.
    EXPECT_EQ(ReadBytes(fileName),
              "[Form]\r\nTop=-10\r\n[Settings]\r\nPortName=COM1\r\nShiftData=0\r\nClearData=1\r\n");
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 0), -10);
    EXPECT_FALSE(ini.ReadBool("Settings", "ShiftData", true));
}

TEST_F(IniFileTest, CyrillicIsStoredInCodePage1251AndReadBack) {
    ini.WriteString("ETerminal", "Item0", "Привет, 148");
    // The caller passes UTF-8, with two bytes for a Cyrillic letter, while the file holds one byte
    // for each. The read below converts back.
    EXPECT_EQ(ReadBytes(fileName), "[ETerminal]\r\nItem0=\xCF\xF0\xE8\xE2\xE5\xF2, 148\r\n");
    EXPECT_EQ(Read("eterminal", "ITEM0"), "Привет, 148");
}

TEST_F(IniFileTest, ExistingKeyChangesInPlaceAndLeavesEverythingElse) {
    const std::string before =
        "; settings\n[Form]\nTop = 5\nLeft=1\nTOP=7\n\n[Settings]\nName=\xC0\xFF\x98\nCleared=x\n"
        "  junk line  ";
    const std::string after = Edited(before, [](TIniFile& ini) {
        ini.WriteInteger("form", "top", 6);
        ini.WriteString("Settings", "Cleared", "");
    });
    // A write that changes something stores the whole file again, so LF becomes CR LF and the last
    // line gains a line end. The changed line keeps the file's spelling, Top, but loses the blanks
    // around the equals sign. The second TOP, the byte 0x98 and the junk line have to come through
    // as they were.
    EXPECT_EQ(after,
              "; settings\r\n[Form]\r\nTop=6\r\nLeft=1\r\nTOP=7\r\n\r\n[Settings]\r\n"
              "Name=\xC0\xFF\x98\r\nCleared=\r\n  junk line  \r\n");
    EXPECT_EQ(Read("Settings", "Cleared"), "");
}

TEST_F(IniFileTest, UnchangedValueLeavesTheFileAlone) {
    const std::string before = "[Form]\nTop =  5 \n";
    // The value already reads as 5, so nothing is stored. A rewrite would show in the comparison,
    // since it would replace the LF line ends and the blanks around the value.
    EXPECT_EQ(Edited(before, [](TIniFile& ini) { ini.WriteInteger("Form", "Top", 5); }), before);
}

TEST_F(IniFileTest, NewKeyFollowsTheLastNonBlankLineOfTheFirstSuchSection) {
    const std::string before =
        "[Form]\r\nTop=1\r\n; note\r\n\r\n  \r\n[Empty]\r\n\r\n[FORM]\r\nX=1\r\n";
    const std::string after = Edited(before, [](TIniFile& ini) {
        ini.WriteInteger("Form", "Left", 2);
        ini.WriteInteger("form", "Width", 3);
        ini.WriteInteger("Empty", "A", 4);
    });
    // The comment line counts as not blank, so Left goes below it and above the empty line and the
    // line of spaces; Width then follows Left. [Empty] has no lines of its own, so A goes straight
    // under its header. The second [FORM] gets nothing.
    EXPECT_EQ(after,
              "[Form]\r\nTop=1\r\n; note\r\nLeft=2\r\nWidth=3\r\n\r\n  \r\n[Empty]\r\nA=4\r\n\r\n"
              "[FORM]\r\nX=1\r\n");
}

TEST_F(IniFileTest, NewSectionGoesAtTheEndWithNoBlankLine) {
    const std::string after = Edited("[A]\r\na=1\r\n\r\n[B]\r\nb=1",
                                     [](TIniFile& ini) { ini.WriteString("C", "c", "3"); });
    // The input ends without a line end, so b=1 has to gain one before the new header; otherwise
    // the two would run together on one line.
    EXPECT_EQ(after, "[A]\r\na=1\r\n\r\n[B]\r\nb=1\r\n[C]\r\nc=3\r\n");
}

TEST_F(IniFileTest, DeleteKeyRemovesTheFirstSuchLine) {
    const std::string after =
        Edited("[A]\r\nk=1\r\nK=2\r\nm=3\r\n", [](TIniFile& ini) { ini.DeleteKey("a", "K"); });
    EXPECT_EQ(after, "[A]\r\nK=2\r\nm=3\r\n");
    // With the first line gone, the duplicate it was hiding becomes the value of the key.
    EXPECT_EQ(Read("A", "k"), "2");
}

TEST_F(IniFileTest, SeesEditsOfOtherPrograms) {
    WriteBytes(fileName, "[A]\r\nk=1\r\n");
    EXPECT_EQ(Read("A", "k"), "1");
    WriteBytes(fileName, "[A]\r\nk=22\r\n");  // in place, other size
    EXPECT_EQ(Read("A", "k"), "22");
    const std::string other = folder / "other.ini";
    // Comparing sizes alone would miss this replacement, because 33 takes as many bytes as 22.
    WriteBytes(other, "[A]\r\nk=33\r\n");  // a new file of the same size renamed over it
    std::filesystem::rename(other, fileName);
    EXPECT_EQ(Read("A", "k"), "33");
    // The write has to build on the other program's contents: k=33 stays beside the new key.
    ini.WriteString("A", "j", "4");
    EXPECT_EQ(ReadBytes(fileName), "[A]\r\nk=33\r\nj=4\r\n");
    // Values remembered from the removed file must not be given out.
    std::filesystem::remove(fileName);
    EXPECT_EQ(Read("A", "k"), "<default>");
}

// A settings file that cannot be written, in the test's folder: the name the object is given, and
// the full name its error gives.
struct RefusedFileRow {
    const char* name;
    // A function rather than a pair of strings, because the temporary folder is not known until
    // the test runs, long after the table is built.
    std::pair<std::string, std::string> (*names)(const TempFolder& folder);
};

void PrintTo(const RefusedFileRow& row, std::ostream* out) {
    *out << row.name;
}

// In the first row a plain file stands where a folder is needed, in the second the settings name
// is itself a folder, and in the third the parent folder does not exist. The third borrows the
// temporary folder's name, which makes a match in the working folder unlikely.
const RefusedFileRow kRefusedFiles[] = {
    {"under a plain file",
     [](const TempFolder& folder) {
         return std::pair<std::string, std::string>(folder / "plain/VarloConsole.ini",
                                                    FullPath(folder / "plain/VarloConsole.ini"));
     }},
    {"a folder",
     [](const TempFolder& folder) {
         return std::pair<std::string, std::string>(folder / "folder.ini", folder / "folder.ini");
     }},
    {"relative, in no folder",
     [](const TempFolder& folder) {
         const std::string relative = "no-such-" + folder.path().filename().string() + "/x.ini";
         return std::pair(relative, Utf8Name(std::filesystem::absolute(relative)));
     }},
};

class IniFileRefusedWrite : public IniFileTest,
                            public testing::WithParamInterface<RefusedFileRow> {};

TEST_P(IniFileRefusedWrite, NamesTheFullFileName) {
    // Both obstacles are created for every row, whichever of them the row uses.
    WriteBytes(folder / "plain", "");
    std::filesystem::create_directory(folder / "folder.ini");
    const auto [name, fullName] = GetParam().names(folder);
    TIniFile refused(name);
    try {
        refused.WriteString("A", "k", "1");
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.what(), "Unable to write to " + fullName);
    }
    // After the failed write the object must not go on giving out a value that never reached the
    // file.
    EXPECT_EQ(refused.ReadString("A", "k", "<default>"), "<default>");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.ini"));
}

INSTANTIATE_TEST_SUITE_P(Files, IniFileRefusedWrite, testing::ValuesIn(kRefusedFiles), RowName());

// A section and a key of a name.
struct NameRow {
    std::string section;
    std::string key;
};

// PrintToString escapes line breaks, so a name that contains them is still shown on one line.
void PrintTo(const NameRow& row, std::ostream* out) {
    *out << testing::PrintToString(row.section) << "/" << testing::PrintToString(row.key);
}

// A key the file would read back as a comment, as another key, as a section or as two lines is
// refused with its name, by the file and by the document alike, and nothing is written.
class IniFileRefusedName : public IniFileTest, public testing::WithParamInterface<NameRow> {};

TEST_P(IniFileRefusedName, IsRefusedByTheFileAndTheDocument) {
    const auto& [section, key] = GetParam();
    WriteBytes(fileName, "[A]\r\nk=1\r\n");
    try {
        ini.WriteString(section, key, "v");
        ADD_FAILURE() << "no error";
    } catch (const EIniNameError& e) {
        // Rows with section A carry a bad key; the remaining row has a bad section.
        const bool isKey = section == "A";
        // The message quotes the key without its leading spaces: " ;x" is reported as ;x. A row's
        // key needs at least one other character, or substr would throw here.
        const std::string name = isKey ? key.substr(key.find_first_not_of(' ')) : section;
        EXPECT_EQ(e.what(), (isKey ? "Key name '" : "Section name '") + name +
                                "' cannot be stored in a settings file");
    }
    EXPECT_EQ(ReadBytes(fileName), "[A]\r\nk=1\r\n");
    EXPECT_EQ(Read(section, key), "<default>");

    IniDocument document;
    EXPECT_THROW(document.SetValue(section, key, "v"), EIniNameError);
    EXPECT_EQ(document.Value(section, key), std::nullopt);
    // An empty document shows that the section is not added before the key is refused.
    EXPECT_EQ(document.Bytes(), "");
}

INSTANTIATE_TEST_SUITE_P(Names, IniFileRefusedName,
                         testing::Values(NameRow{"A", ";x"}, NameRow{"A", " ;x"},
                                         NameRow{"A", "a=b"}, NameRow{"A", "[x]"},
                                         NameRow{"A", "[x"}, NameRow{"A", "a\r\nb"},
                                         NameRow{"A", "a\nb"}, NameRow{"A\r\n[B]", "k"}),
                         [](const testing::TestParamInfo<NameRow>& info) {
                             return CaseName(info.index, info.param.section + " " + info.param.key);
                         });

// Other unusual names come back from the same object as from the file, all in one file, each
// beside the names written before it.
TEST_F(IniFileTest, UnusualNamesTheFileCanGiveBackRoundTrip) {
    // The semicolon and the bracket are not the first character of these keys, unlike in the
    // refused names above. Brackets inside a section name are accepted.
    const std::pair<std::string, std::string> stored[] = {
        {"A", "x;y"}, {"A", "k]"}, {"A", "a b"}, {"A]B", "k"}, {"[A]", "k"}};
    for (const auto& [section, key] : stored) {
        SCOPED_TRACE(section + "/" + key);
        ini.WriteString(section, key, "v");
        EXPECT_EQ(Read(section, key), "v");
        // A fresh object on the same file has to parse the name back from the stored bytes.
        EXPECT_EQ(TIniFile(fileName).ReadString(section, key, "<default>"), "v");
        IniDocument document;
        document.SetValue(section, key, "v");
        EXPECT_EQ(document.Value(section, key), "v");
        EXPECT_EQ(IniDocument(document.Bytes()).Value(section, key), "v");
    }
}

TEST_F(IniFileTest, BatchWritesOnceAtTheOutermostEnd) {
    WriteBytes(fileName, "[A]\r\nk=1\r\n");
    ini.BeginUpdate();
    ini.WriteString("A", "k", "2");
    // Batches nest. The inner EndUpdate closes its own level and leaves the file as it was, though
    // reads through ini already give the new value.
    ini.BeginUpdate();
    ini.WriteString("B", "m", "3");
    ini.EndUpdate();
    EXPECT_EQ(ReadBytes(fileName), "[A]\r\nk=1\r\n");
    EXPECT_EQ(Read("A", "k"), "2");
    ini.EndUpdate();
    EXPECT_EQ(ReadBytes(fileName), "[A]\r\nk=2\r\n[B]\r\nm=3\r\n");
}

TEST_F(IniFileTest, RefusedBatchThrowsAtItsEndAndIsDropped) {
    std::filesystem::create_directory(folder / "dir.ini");
    TIniFile refused(folder / "dir.ini");
    refused.BeginUpdate();
    // Inside a batch the write touches no file, so it does not throw and the value can be read;
    // the error waits for EndUpdate.
    refused.WriteString("A", "k", "1");
    EXPECT_EQ(refused.ReadString("A", "k", ""), "1");
    try {
        refused.EndUpdate();
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.what(), "Unable to write to " + folder / "dir.ini");
    }
    // The failed batch is discarded, so the value that was readable before EndUpdate is gone.
    EXPECT_EQ(refused.ReadString("A", "k", "<default>"), "<default>");
}

TEST_F(IniFileTest, ThousandsOfHistoryEntriesRoundTrip) {
    constexpr int kEntries = 5000;
    ini.WriteString("Form", "Top", "0");
    // Without the batch the file would be stored again for each of the thousands of entries.
    ini.BeginUpdate();
    for (int i = 0; i < kEntries; ++i)
        ini.WriteString("ETerminal", "Item" + std::to_string(i), std::to_string(i % 256));
    // Written after the history, yet it has to land in the first section, as the last check of the
    // test shows.
    ini.WriteString("Form", "Left", "1");
    ini.EndUpdate();

    TIniFile reread(fileName);
    for (int i = 0; i < kEntries; ++i) {
        // ASSERT ends the test at the first mismatch instead of reporting thousands of them.
        ASSERT_EQ(reread.ReadString("ETerminal", "Item" + std::to_string(i), "No Value"),
                  std::to_string(i % 256));
    }
    EXPECT_EQ(reread.ReadString("ETerminal", "Item5000", "No Value"), "No Value");
    const auto values = reread.ReadSectionValues("ETerminal");
    ASSERT_EQ(values.size(), size_t{kEntries});
    // The last entry has the index 4999, and 4999 - 19 * 256 = 135.
    EXPECT_EQ(values.back(), std::make_pair(std::string("Item4999"), std::string("135")));
    EXPECT_TRUE(
        ReadBytes(fileName).starts_with("[Form]\r\nTop=0\r\nLeft=1\r\n[ETerminal]\r\nItem0=0\r\n"));
}

}  // namespace
