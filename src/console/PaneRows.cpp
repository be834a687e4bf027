#include "PaneRows.h"

#include <algorithm>
#include <utility>

namespace {

bool IsBlank(char16_t ch) {
    return ch == u' ' || ch == u'\t';
}

// Where the row that begins at `begin` ends in the paragraph [begin, end): at the last word that
// still begins after blanks on this row, or, when the row's first word alone is too long, where
// the columns run out (blanks that begin a row do not make its first word move on, unless they
// are wider than the row themselves, and the first character after them always stays). A tab
// is a blank that must fit: when the blanks before it already pass the edge the row ends before
// it, and when it passes the edge itself the row ends after it. A character whose ink passes
// the edge from the last column does not fit there, unless it ends the row's first word and a
// blank or a tab follows.
size_t RowEnd(std::u16string_view text, size_t begin, size_t end, int columns,
              const PaneRows::InkPassesEdge& inkPassesEdge) {
    int column = 0;            // columns up to the current character
    size_t lastBreak = 0;      // the latest word start after blanks on this row, 0 for none
    size_t fullAt = begin;     // just after the last drawn character that fits
    size_t firstText = begin;  // the first character that is not a blank
    bool holdsText = false;    // whether a word or a tab is on the row yet
    bool inkPastEdge = false;  // whether the last character's ink passes the edge
    for (size_t i = begin; i < end; ++i) {
        const char16_t ch = text[i];
        const int width = PaneRows::ColumnsOf(ch, column);
        if (IsBlank(ch))
            inkPastEdge = false;
        if (ch == u'\t') {
            if (i > begin && column > columns)
                return i;
            column += width;
            if (i > begin && column > columns)
                return i + 1;
            holdsText = true;
            continue;
        }
        if (IsBlank(ch)) {
            column += width;
            continue;
        }
        if (i > begin && IsBlank(text[i - 1]) && (holdsText || column > columns))
            lastBreak = i;
        if (!holdsText)
            firstText = i;
        holdsText = true;
        inkPastEdge = false;
        if (width > 0 && column + width >= columns) {
            inkPastEdge = column + width == columns && inkPassesEdge && inkPassesEdge(ch);
            if (column + width > columns || (inkPastEdge && lastBreak != 0))
                return lastBreak != 0 ? lastBreak : std::max(fullAt, firstText + 1);
        }
        column += width;
        if (width > 0 && !inkPastEdge)
            fullAt = i + 1;
    }
    // A first word that ends the paragraph with its ink past the edge is broken anywhere.
    if (inkPastEdge && lastBreak == 0)
        return std::max(fullAt, firstText + 1);
    return end;
}

}  // namespace

int PaneRows::ColumnsOf(char16_t ch, int column) {
    if (ch == u'\t')
        return kTabStop - column % kTabStop;
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch == 0xAD)
        return 0;
    if ((ch >= 0x200B && ch <= 0x200F) || (ch >= 0x2060 && ch <= 0x2064) || ch == 0xFEFF)
        return 0;
    if (ch >= 0xDC00 && ch <= 0xDFFF)
        return 0;
    return 1;
}

void PaneRows::Reset(std::u16string_view text, int columns, InkPassesEdge inkPassesEdge) {
    columns_ = std::max(columns, 1);
    inkPassesEdge_ = std::move(inkPassesEdge);
    RelayOut(text);
}

void PaneRows::RelayOut(std::u16string_view text) {
    starts_.clear();
    AddParagraphRows(text, 0, text.size());
}

void PaneRows::Update(std::u16string_view text, size_t cut, size_t oldSize) {
    const size_t firstBreak = text.find(u'\n');
    // Where the paragraph that held the old end begins, in the new text.
    const size_t keptOld = oldSize - std::min(cut, oldSize);
    const size_t lastOldBreak = text.substr(0, keptOld).rfind(u'\n');
    if (firstBreak == std::u16string_view::npos || lastOldBreak == std::u16string_view::npos ||
        lastOldBreak <= firstBreak) {
        // The cut and the addition meet in one paragraph or two neighbours: lay out afresh
        // from the second paragraph on, which costs no more than moving rows.
        RelayOut(text);
        return;
    }
    const size_t movedFrom = firstBreak + 1;
    const size_t movedTo = lastOldBreak + 1;
    std::vector<size_t> old = std::move(starts_);
    starts_.clear();
    AddParagraphRows(text, 0, movedFrom);
    for (const size_t start : old) {
        if (start >= movedFrom + cut && start < movedTo + cut)
            starts_.push_back(start - cut);
    }
    AddParagraphRows(text, movedTo, text.size());
}

// Lays out the paragraphs in [begin, end), where `end` is the text's end or just after a line
// feed. A text that ends with a line feed ends with an empty paragraph, one row of its own.
void PaneRows::AddParagraphRows(std::u16string_view text, size_t begin, size_t end) {
    size_t paragraph = begin;
    while (true) {
        const size_t lineFeed = std::min(text.find(u'\n', paragraph), end);
        size_t row = paragraph;
        do {
            starts_.push_back(row);
            row = RowEnd(text, row, lineFeed, columns_, inkPassesEdge_);
        } while (row < lineFeed);
        if (lineFeed == end || (lineFeed + 1 == end && end < text.size()))
            return;
        paragraph = lineFeed + 1;
    }
}

size_t PaneRows::End(std::u16string_view text, size_t row) const {
    const size_t next = row + 1 < starts_.size() ? starts_[row + 1] : text.size();
    return next > starts_[row] && next <= text.size() && text[next - 1] == u'\n' ? next - 1 : next;
}

size_t PaneRows::MeasuredEnd(std::u16string_view text, size_t row) const {
    const size_t start = starts_[row];
    const size_t end = End(text, row);
    size_t blanks = end;
    while (blanks > start && IsBlank(text[blanks - 1]))
        --blanks;
    int column = 0;
    for (size_t i = start; i < blanks; ++i)
        column += ColumnsOf(text[i], column);
    size_t measured = blanks;
    for (size_t i = blanks; i < end; ++i) {
        if (text[i] == u'\t' && column <= columns_)
            measured = i;
        column += ColumnsOf(text[i], column);
        if (text[i] == u'\t' && (column <= columns_ || i == start))
            measured = i + 1;
    }
    const bool endsParagraph = end == text.size() || text[end] == u'\n';
    return endsParagraph && column <= columns_ ? end : measured;
}

size_t PaneRows::RowOf(size_t offset) const {
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return after == starts_.begin() ? 0 : static_cast<size_t>(after - starts_.begin()) - 1;
}
