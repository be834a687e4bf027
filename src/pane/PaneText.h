// A pane's text as it shows it and as its rules count it, and the one kind of change a stream
// makes to it. The pane shows every line break as a single line feed; the rules that cut it count
// each one as CR LF, two characters ("pane text").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Cut `cut` characters from the front of the shown text, then add `added` at its end.
struct PaneChange {
    size_t cut = 0;
    std::u16string added;
    bool operator==(const PaneChange&) const = default;
};

// What a pane shows of a text put into it, typed, pasted or loaded: the text up to its first zero
// character, with every CR LF, lone CR and lone LF a single line feed.
std::u16string ShownText(std::u16string_view text);
// The shown text as the window and the cap count it: every line feed a CR LF.
std::u16string PaneTextOf(std::u16string_view shown);
// The length of PaneTextOf(shown), without making it.
size_t PaneLengthOf(std::u16string_view shown);
