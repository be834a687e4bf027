// Names of the cases of a table of rows: what GoogleTest shows and filters by.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

// "3_COM_1": the row's place in its table, which keeps two rows of like text apart, and the text
// with every character that a test name may not hold as '_'.
inline std::string CaseName(size_t index, std::string_view text) {
    std::string name = std::to_string(index) + "_";
    for (const char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The name generator for a table whose rows say what they are in a field `name`.
struct RowName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return CaseName(info.index, info.param.name);
    }
};
