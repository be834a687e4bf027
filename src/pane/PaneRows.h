// Where the visual rows of a pane's text begin when the pane is a given number of characters
// wide. The panes draw a monospaced font, so a row break follows from counting characters: rows
// break after a run of blanks when the next word would pass the edge (the blanks at a row's end
// may pass it), a word longer than a row breaks anywhere, and every line feed starts a new row.
// Control characters and other invisible ones take no column. A tab reaches the next tab stop,
// one every eight columns from the row's start, so columns stay whole and characters keep to the
// grid; a tab that would pass the edge ends its row. The text is the pane's widget text, whose
// line breaks are single line feeds.
//
// A glyph may draw ink past the end of its column (a bold W or an underscore), and when it is a
// word's last glyph a plain text editor keeps that ink inside the row. So a character whose ink
// would pass the row's edge from the last column (the caller says which, from the font and the
// room left after the last column) does not take that column: its word moves to the next row,
// or, in a word broken anywhere, the row ends before it. Where a row's first word ends with such
// a character and a tab follows, the word stays whole; where a blank follows, some releases of
// the editor keep it whole and others break it before that character, and the caller says which
// rule its editor follows.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

class PaneRows {
public:
    static constexpr int kTabStop = 8;
    // Whether the character's ink passes the row's edge when it stands in the last column.
    using InkPassesEdge = std::function<bool(char16_t)>;

    // The columns a character takes when it stands at `column` of its row: up to the next tab
    // stop for a tab, 0 for characters that are not drawn (controls, the soft hyphen, zero-width
    // marks and the second half of a surrogate pair), 1 for every other one.
    static int ColumnsOf(char16_t ch, int column);

    // Lays the whole text out afresh; columns below 1 count as 1. Without `inkPassesEdge`,
    // every character's ink stays inside its column. `firstWordKeepsInk`: whether a row's first
    // word whose ink passes the edge stays whole when a blank follows it.
    void Reset(std::u16string_view text, int columns, InkPassesEdge inkPassesEdge = {},
               bool firstWordKeepsInk = true);

    // The text was `cut` characters shorter at its front and then added to at its end. The rows the
    // cut changes and the old last row on are laid out again; the rows between, once the new rows
    // start where old ones did, are moved.
    void Update(std::u16string_view text, size_t cut);

    int Columns() const { return columns_; }
    size_t Count() const { return starts_.size(); }
    size_t Start(size_t row) const { return starts_[row]; }
    // Where the row's text ends: before the line feed that ends its paragraph, if any.
    size_t End(std::u16string_view text, size_t row) const;
    // Where the row's measured width ends, as a plain text editor measures a line (and colours
    // a selection up to it): before the blanks at the row's end that it does not take in. A row
    // that wraps leaves out the blanks after its last word or fitting tab; the last row of a
    // paragraph takes in the blanks that fit. A tab that fits is taken in, one past the edge is
    // not, unless it begins the row.
    size_t MeasuredEnd(std::u16string_view text, size_t row) const;
    // The row that shows the caret at `offset`: at a row break, the row that begins there.
    size_t RowOf(size_t offset) const;

private:
    void RelayOut(std::u16string_view text);
    template <typename Stops>
    bool LayOut(std::u16string_view text, size_t start, Stops stops);

    std::vector<size_t> starts_{0};
    int columns_ = 1;
    InkPassesEdge inkPassesEdge_;
    bool firstWordKeepsInk_ = true;
};
