// The two rules for port names, side by side: the port list's strict COMn and the port object's
// looser reading, which keeps the names a settings file may hold.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CaseName.h"
#include "ComNames.h"

namespace {

struct NameCase {
    const char* name;
    std::optional<int> listNumber;  // what the port list reads
    bool portObjectTakes;           // the name in capitals, as the port object sees it
};

class ComNames : public testing::TestWithParam<NameCase> {};

TEST_P(ComNames, ListAndPortObjectReadTheName) {
    const NameCase& row = GetParam();
    EXPECT_EQ(ComNumber(row.name), row.listNumber);
    std::string upper = row.name;
    for (char& c : upper)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    EXPECT_EQ(IsPortObjectName(upper), row.portObjectTakes);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ComNames,
    testing::Values(NameCase{"COM1", 1, true}, NameCase{"com7", 7, true},
                    NameCase{"COM99", 99, true}, NameCase{"COM100", std::nullopt, false},
                    NameCase{"COM128", std::nullopt, false}, NameCase{"COM0", std::nullopt, false},
                    NameCase{"COM05", std::nullopt, true}, NameCase{"COMX1", std::nullopt, true},
                    NameCase{"COM$A", std::nullopt, true}, NameCase{"COM 1", std::nullopt, true},
                    NameCase{"COM-1", std::nullopt, false}, NameCase{"LPT1", std::nullopt, false},
                    NameCase{"COM", std::nullopt, false}, NameCase{"", std::nullopt, false}),
    RowName());

TEST(ComNames, NameOfANumber) {
    EXPECT_EQ(ComName(5), "COM5");
    EXPECT_EQ(ComNumber(ComName(42)), 42);
}

TEST(ComNames, CaseIsIgnoredForAsciiLettersOnly) {
    EXPECT_TRUE(EqualsIgnoringCase("Detect", "dETECT"));
    EXPECT_FALSE(EqualsIgnoringCase("Detect", "Detects"));
    EXPECT_FALSE(EqualsIgnoringCase("COM1", "COM2"));
}

}  // namespace
