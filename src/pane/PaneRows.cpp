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
// tab follows, or a blank follows and `firstWordKeepsInk`.
size_t RowEnd(std::u16string_view text, size_t begin, size_t end, int columns,
              const PaneRows::InkPassesEdge& inkPassesEdge, bool firstWordKeepsInk) {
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
            const bool blankFollows = i + 1 < end && text[i + 1] == u' ';
            if (column + width > columns ||
                (inkPastEdge && (lastBreak != 0 || (blankFollows && !firstWordKeepsInk))))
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

void PaneRows::Reset(std::u16string_view text, int columns, InkPassesEdge inkPassesEdge,
                     bool firstWordKeepsInk) {
    columns_ = std::max(columns, 1);
    inkPassesEdge_ = std::move(inkPassesEdge);
    firstWordKeepsInk_ = firstWordKeepsInk;
    RelayOut(text);
}

void PaneRows::RelayOut(std::u16string_view text) {
    starts_.clear();
    LayOut(text, 0, [](size_t) { return false; });
}

// A row is laid out from its start and the text up to its end, with nothing after it but the
// character that does not fit any more: every row of the old text but its last (which the
// addition may continue) is laid out again as it was, once it starts at the same character. So
// rows are laid out afresh from the text's start until one starts where an old row started; from
// there the old rows are taken over, and the old text's last row and what follows are laid out.
void PaneRows::Update(std::u16string_view text, size_t cut) {
    const std::vector<size_t> old = std::exchange(starts_, {});
    const size_t lastOldRow = old.back();
    auto kept = std::lower_bound(old.begin(), old.end(), cut);
    const auto startsAnOldRow = [&](size_t start) {
        while (kept != old.end() && *kept < start + cut)
            ++kept;
        return kept != old.end() && *kept == start + cut && *kept < lastOldRow;
    };
    if (!LayOut(text, 0, startsAnOldRow))
        return;
    for (; *kept < lastOldRow; ++kept)
        starts_.push_back(*kept - cut);
    LayOut(text, lastOldRow - cut, [](size_t) { return false; });
}

// Adds the rows from the row start `start` on, up to the text's end or a row start that `stops`
// accepts, which is not added; returns whether it stopped there. A text that ends with a line feed
// ends with an empty paragraph, one row of its own.
template <typename Stops>
bool PaneRows::LayOut(std::u16string_view text, size_t start, Stops stops) {
    size_t lineFeed = std::min(text.find(u'\n', start), text.size());
    while (!stops(start)) {
        starts_.push_back(start);
        const size_t end =
            RowEnd(text, start, lineFeed, columns_, inkPassesEdge_, firstWordKeepsInk_);
        if (end < lineFeed) {
            start = end;
            continue;
        }
        if (lineFeed == text.size())
            return false;
        start = lineFeed + 1;
        lineFeed = std::min(text.find(u'\n', start), text.size());
    }
    return true;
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
