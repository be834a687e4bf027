// A receive pane: a multi-line text view and editor for the console's stream of entries. It
// holds up to a few thousand characters of which a few hundred are on screen, and its text
// changes many times a second, cut at the front and added to at the end. The font is monospaced,
// so where each row breaks is counted from the characters (PaneRows), and only the rows on
// screen are drawn. The engineer can select with mouse and keyboard, copy, select all, scroll,
// type into it and undo what was typed; a screen reader reads its text, caret and selection
// (PaneAccessible).
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QRawFont>
#include <QRectF>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "GlyphCells.h"
#include "PaneHistory.h"
#include "PaneRows.h"
#include "PaneText.h"
#include "RowEdge.h"

class PaneCanvas;
class PaneScrollBar;
class QMenu;
class QPainter;
struct DeviceGrid;

class PaneView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit PaneView(QWidget* parent = nullptr);

    // The text as the pane shows it, every line break a line feed (ShownText).
    std::u16string_view Shown() const;
    // The text as the pane's rules count it, every line break a CR LF.
    std::u16string PaneText() const { return PaneTextOf(Shown()); }
    // Cuts the text at its front and adds to its end as received bytes do; the view then rests at
    // the newest entry. Only the rows the change reaches are laid out again.
    void Apply(const PaneChange& change);

    // The text with single line feeds, as the engineer sees it and copies it.
    QString toPlainText() const { return text_; }
    // Sets the text as a pane shows it (ShownText), the caret at its start.
    void setPlainText(const QString& text);
    void clear() { setPlainText(QString()); }

    // The caret is at `position`; the selection runs from `anchor` to it (empty when equal).
    int Position() const { return position_; }
    int Anchor() const { return anchor_; }
    void SetSelection(int anchor, int position);
    QString SelectedText() const;
    void selectAll();
    void copy() const;
    void cut();
    void paste();
    // Replaces the selection (or inserts at the caret) as the engineer's typing does.
    void InsertText(const QString& text);
    void RemoveText(int from, int to);
    // Takes back the engineer's last edit, or makes the last one taken back again.
    void undo();
    void redo();

    // The rows as drawn: how many, their text, the first on screen and how many fit.
    int RowCount() const { return static_cast<int>(rows_.Count()); }
    QString RowText(int row) const;
    int RowOf(int offset) const {
        return static_cast<int>(rows_.RowOf(static_cast<size_t>(offset)));
    }
    // Where the row begins, and where the next one does (the text's end for the last row).
    int RowStart(int row) const;
    int RowLimit(int row) const;
    int FirstVisibleRow() const;
    int VisibleRows() const;
    int Columns() const { return rows_.Columns(); }
    // A character's cell in viewport coordinates, and the caret offset nearest a point.
    QRect CharacterRect(int offset) const;
    int OffsetAt(const QPoint& viewportPoint) const;
    void EnsureVisible(int offset);

    // Tests see how the last frame was drawn through a peer of their own.
    friend class PaneViewPeer;

signals:
    void textChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    bool HandleEditingKey(QKeyEvent* event);
    bool HandleMovementKey(QKeyEvent* event);
    void MoveCaret(int position, bool extendSelection);
    void ReplaceSelection(const QString& text, PaneHistory::Join join);
    void ReplaceRange(int from, int to, const QString& text, PaneHistory::Join join);
    void ApplyEdit(int from, int to, const QString& text);
    void Relayout();
    void UpdateScrollRange();
    void RestartBlink();
    void NoteCaretMoved(int oldAnchor, int oldPosition);
    void OfferSelection() const;
    int RowEnd(int row) const;
    int MeasuredEnd(int row) const;
    bool Wraps(int row) const;
    int EndOfRow(int row) const;
    int TextEndOfRow(int row) const;
    int ColumnOf(int offset) const;
    int OffsetAtColumn(int row, double column) const;
    int WordStart(int offset) const;
    int WordEnd(int offset) const;
    void UpdateFontMetrics();
    // The first and last rows that `area` of the viewport shows, and where a row's top is drawn.
    std::pair<int, int> RowsIn(const QRect& area) const;
    int RowTop(int row) const;
    bool PaintFromCells(QPainter& painter, const QRect& area);
    static void FillEdges(QPainter& painter, const QRect& area, Qt::Edges edges,
                          const QBrush& brush);
    // Where a column starts and a row's top lies on the device, in quarters of a pixel.
    int ColumnX(const DeviceGrid& grid, int column) const;
    int RowY(const DeviceGrid& grid, int row) const;
    // Whether the row's columns and its top and bottom all fall on whole device pixels.
    bool OnWholePixels(const DeviceGrid& grid, int row) const;
    // Whether the selection takes in some of the row or its line end.
    bool Selected(int row) const;
    bool CellDrawsAsPainter(QPainter& painter, const PaneCanvas& canvas, const QRect& area,
                            GlyphCells::Colours plain);
    int CopyRowCells(PaneCanvas& canvas, int row, GlyphCells::Colours plain,
                     GlyphCells::Colours selected);
    void PaintRow(QPainter& painter, int row) const;
    // The offsets of the row that a selection colours: its selected characters up to the row's
    // measured end, as a plain text editor leaves the blanks a row does not take in uncoloured.
    std::pair<int, int> ColouredRange(int row) const;
    // A selection that runs over the line feed ending the row marks it after the row's measured
    // end, a quarter of a row's height wide, as a plain text editor marks a selected line end.
    std::optional<QRectF> SelectedLineEnd(int row) const;
    void DrawPiece(QPainter& painter, QStringView text, int column, QPointF origin) const;
    QMenu* MakeContextMenu();

    QString text_;
    PaneRows rows_;
    RowEdge rowEdge_;  // where the rows end, as a plain text editor measures it
    PaneHistory history_;
    int position_ = 0;
    int anchor_ = 0;
    int preferredColumn_ = -1;  // kept while moving up and down rows
    int lineHeight_ = 17;
    int ascent_ = 13;
    qreal advance_ = 9;
    QRawFont rawFont_;  // the font's glyphs, drawn at their columns without a text layout
    PaneScrollBar* scrollBar_ = nullptr;  // the vertical one, owned by the scroll area
    GlyphCells cells_;
    // Where glyphs drawn through the painter last gave their cells' pixels: the image's pixels,
    // the scale and the viewport's place among them (in quarters of a pixel), and the colours.
    struct ProvenCells {
        const uint32_t* pixels = nullptr;
        int scale = 0;
        QPoint origin;
        GlyphCells::Colours colours;
        bool operator==(const ProvenCells&) const = default;
    };
    std::optional<ProvenCells> provenCells_;
    bool lastFrameFromCells_ = false;
    int lastFrameRowsThroughQt_ = 0;
    bool caretShown_ = false;
    bool selectingWithMouse_ = false;
    QBasicTimer blink_;
};
