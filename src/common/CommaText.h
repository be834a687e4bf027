// Comma text: how a typed command line falls apart into items. Commas and
// blanks (any character from 1 to 32) separate items; double quotes wrap an
// item that holds separators. Never fails: every text splits into some items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The items of the text, in order. A NUL character ends the text.
std::vector<std::string> SplitCommaText(std::string_view text);
