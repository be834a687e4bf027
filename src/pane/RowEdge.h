// The right edge of a pane's rows, measured as a plain text editor measures it: QTextLayout adds
// glyph advances in 64ths of a pixel, and it keeps the ink of a word's last glyph inside the row.
// From the pane's font and the room its rows have, RowEdge tells how many columns fit and whose
// ink would pass the edge from the last column (PaneRows asks for one character or two a row;
// each character's answer is kept until the font changes). Whether a row's first word keeps such
// ink when a blank follows has changed between Qt's releases, so the running Qt's text layout is
// asked once per font.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <unordered_map>

class RowEdge {
public:
    // The font's column is the advance of a digit; the font is monospaced.
    void SetFont(const QFont& font);
    // The room for text in a row, in pixels.
    void SetWidth(qreal width);

    int Columns() const { return columns_; }
    // Whether the character's ink reaches past the edge when it stands in the last column.
    bool InkPassesEdge(char16_t ch) const;
    // Whether a row's first word that fills the row and ends in such ink stays whole when a blank
    // follows it (PaneRows::Reset).
    bool FirstWordKeepsInk() const { return firstWordKeepsInk_; }

private:
    int InkPastAdvance(char16_t ch) const;
    bool LayoutKeepsFirstWordInk(const QFont& font) const;
    void CountColumns();

    QFontMetricsF metrics_{QFont()};
    int advance_ = 1;    // 64ths of a pixel, as every length below
    int width_ = 0;      // the row's room
    int widestInk_ = 0;  // the furthest any glyph of the font reaches past its advance
    int columns_ = 1;
    int roomAfterLast_ = 0;  // what the last column leaves of the row's room
    bool firstWordKeepsInk_ = true;
    mutable std::unordered_map<char16_t, int> inkPastAdvance_;
};
