#include "PaneView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "PaneAccessible.h"
#include "PaneCanvas.h"
#include "PaneScrollBar.h"
#include "PaneText.h"

namespace {

// The blank border around the text, as a plain text editor leaves it.
constexpr int kMargin = 4;

bool IsWordCharacter(QChar ch) {
    return ch.isLetterOrNumber() || ch == u'_';
}

// Where the run of word characters that ends at `offset` starts, and where the one that starts
// there ends.
int StartOfWordRun(QStringView text, int offset) {
    while (offset > 0 && IsWordCharacter(text[offset - 1]))
        --offset;
    return offset;
}

int EndOfWordRun(QStringView text, int offset) {
    while (offset < text.size() && IsWordCharacter(text[offset]))
        ++offset;
    return offset;
}

// The offset one character on from `offset`, or back from it but not before `start`: a surrogate
// pair is one character.
int NextCharacter(QStringView text, int offset) {
    return offset + (offset + 1 < text.size() && text[offset].isHighSurrogate() ? 2 : 1);
}

int PreviousCharacter(QStringView text, int offset, int start = 0) {
    return offset - (offset - 2 >= start && text[offset - 1].isLowSurrogate() ? 2 : 1);
}

// Whether a key press types its text, by the rule of Qt's own text fields: Ctrl alone or with
// Shift makes a shortcut, not text, but Ctrl with Alt types, for that is AltGr on Windows ('@',
// '{' and the euro sign on many layouts). Formatting marks (joiners, direction marks) are typed
// with Ctrl+Shift there.
bool TypesText(const QKeyEvent* key) {
    const QString text = key->text();
    if (text.isEmpty())
        return false;
    const QChar ch = text.front();
    if (ch.category() == QChar::Other_Format)
        return true;
    if (key->modifiers() == Qt::ControlModifier ||
        key->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return ch.isPrint() || ch.category() == QChar::Other_PrivateUse ||
           (ch.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate()) || ch == u'\t';
}

// Typed, pasted or set text as the pane shows it: up to a zero character, with line feeds.
QString AsShown(const QString& text) {
    const std::u16string shown = ShownText(
        {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())});
    return QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size()));
}

// A piece of a row, starting at `column`, as it is drawn: invisible characters take no column,
// a tab draws as the blanks up to the next tab stop.
QString Drawn(QStringView text, int column) {
    QString drawn;
    drawn.reserve(text.size());
    for (const QChar ch : text) {
        const int width = PaneRows::ColumnsOf(ch.unicode(), column);
        if (ch == u'\t')
            drawn += QString(width, u' ');
        else if (width > 0 || ch.isLowSurrogate())
            drawn += ch;
        column += width;
    }
    return drawn;
}

// Fills an area of a selection as QTextLayout fills it, as a path: a path's edges at half a pixel
// are rounded otherwise than a rectangle's.
void FillSelected(QPainter& painter, const QRectF& area, const QBrush& brush) {
    QPainterPath path;
    path.addRect(area);
    painter.fillPath(path, brush);
}

// The columns a piece of a row takes when it starts at `column`.
int ColumnsIn(QStringView text, int column) {
    const int start = column;
    for (const QChar ch : text)
        column += PaneRows::ColumnsOf(ch.unicode(), column);
    return column - start;
}

}  // namespace

PaneView::PaneView(QWidget* parent) : QAbstractScrollArea(parent) {
    InstallPaneAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // The paint event covers the whole viewport itself, so Qt need not fill it first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollBar_ = new PaneScrollBar(this);
    setVerticalScrollBar(scrollBar_);
    verticalScrollBar()->setSingleStep(1);
    UpdateFontMetrics();
    Relayout();
}

std::u16string_view PaneView::Shown() const {
    return {reinterpret_cast<const char16_t*>(text_.utf16()), static_cast<size_t>(text_.size())};
}

void PaneView::Apply(const PaneChange& change) {
    const int oldSize = static_cast<int>(text_.size());
    const int cut = static_cast<int>(change.cut);
    const bool accessible = ScreenReaderListens();
    const QString removed = accessible ? text_.left(cut) : QString();
    text_.remove(0, cut);
    text_.append(QStringView(change.added.data(), static_cast<qsizetype>(change.added.size())));

    // The caret and the selection stay on their characters; at the old end they follow the end.
    const auto follow = [&](int offset) {
        return offset == oldSize ? static_cast<int>(text_.size()) : std::max(0, offset - cut);
    };
    const int oldAnchor = anchor_, oldPosition = position_;
    anchor_ = follow(anchor_);
    position_ = follow(position_);
    history_.Cut(cut);
    rows_.Update(Shown(), static_cast<size_t>(cut));
    scrollBar_->ChangeAtOnce([this] {
        UpdateScrollRange();
        scrollBar_->setValue(scrollBar_->maximum());
    });
    viewport()->update();

    if (accessible) {
        if (cut > 0)
            TellTextRemoved(this, 0, removed);
        const auto added = static_cast<int>(change.added.size());
        if (added > 0)
            TellTextInserted(this, static_cast<int>(text_.size()) - added, text_.right(added));
        NoteCaretMoved(oldAnchor, oldPosition);
    }
    emit textChanged();
}

void PaneView::setPlainText(const QString& text) {
    const QString before = text_;
    const int oldAnchor = anchor_, oldPosition = position_;
    text_ = AsShown(text);
    anchor_ = position_ = 0;
    history_.Clear();
    Relayout();
    verticalScrollBar()->setValue(0);
    TellTextReplaced(this, 0, before, text_);
    NoteCaretMoved(oldAnchor, oldPosition);
    emit textChanged();
}

void PaneView::SetSelection(int anchor, int position) {
    const int oldAnchor = anchor_, oldPosition = position_;
    anchor_ = std::clamp(anchor, 0, static_cast<int>(text_.size()));
    position_ = std::clamp(position, 0, static_cast<int>(text_.size()));
    preferredColumn_ = -1;
    RestartBlink();
    viewport()->update();
    NoteCaretMoved(oldAnchor, oldPosition);
}

QString PaneView::SelectedText() const {
    const int from = std::min(anchor_, position_);
    return text_.mid(from, std::abs(position_ - anchor_));
}

void PaneView::selectAll() {
    SetSelection(0, static_cast<int>(text_.size()));
    OfferSelection();
}

void PaneView::copy() const {
    if (anchor_ != position_)
        QGuiApplication::clipboard()->setText(SelectedText());
}

void PaneView::cut() {
    copy();
    InsertText(QString());
}

void PaneView::paste() {
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!pasted.isEmpty())
        InsertText(pasted);
}

void PaneView::InsertText(const QString& text) {
    ReplaceSelection(AsShown(text), PaneHistory::Join::Never);
}

void PaneView::RemoveText(int from, int to) {
    ReplaceRange(std::min(from, to), std::max(from, to), QString(), PaneHistory::Join::Never);
}

void PaneView::undo() {
    if (const std::optional<PaneHistory::Step> step = history_.Undo()) {
        const int end = step->position + static_cast<int>(step->inserted.size());
        ApplyEdit(step->position, end, step->removed);
    }
}

void PaneView::redo() {
    if (const std::optional<PaneHistory::Step> step = history_.Redo()) {
        const int end = step->position + static_cast<int>(step->removed.size());
        ApplyEdit(step->position, end, step->inserted);
    }
}

void PaneView::ReplaceSelection(const QString& text, PaneHistory::Join join) {
    ReplaceRange(std::min(anchor_, position_), std::max(anchor_, position_), text, join);
}

void PaneView::ReplaceRange(int from, int to, const QString& text, PaneHistory::Join join) {
    from = std::clamp(from, 0, static_cast<int>(text_.size()));
    to = std::clamp(to, from, static_cast<int>(text_.size()));
    if (from == to && text.isEmpty())
        return;
    history_.Record({from, text_.mid(from, to - from), text, join});
    ApplyEdit(from, to, text);
}

// The caret goes after the new text, as after typing, undoing and redoing in any text editor.
void PaneView::ApplyEdit(int from, int to, const QString& text) {
    const QString removed = text_.mid(from, to - from);
    const int oldAnchor = anchor_, oldPosition = position_;
    text_.replace(from, to - from, text);
    anchor_ = position_ = from + static_cast<int>(text.size());
    preferredColumn_ = -1;
    Relayout();
    EnsureVisible(position_);
    RestartBlink();
    TellTextEdited(this, from, removed, text);
    NoteCaretMoved(oldAnchor, oldPosition);
    emit textChanged();
}

QString PaneView::RowText(int row) const {
    return text_.mid(RowStart(row), RowEnd(row) - RowStart(row));
}

int PaneView::RowStart(int row) const {
    return static_cast<int>(rows_.Start(static_cast<size_t>(row)));
}

int PaneView::RowLimit(int row) const {
    return row + 1 < RowCount() ? RowStart(row + 1) : static_cast<int>(text_.size());
}

int PaneView::RowEnd(int row) const {
    return static_cast<int>(rows_.End(Shown(), static_cast<size_t>(row)));
}

int PaneView::MeasuredEnd(int row) const {
    return static_cast<int>(rows_.MeasuredEnd(Shown(), static_cast<size_t>(row)));
}

int PaneView::FirstVisibleRow() const {
    return verticalScrollBar()->value();
}

int PaneView::VisibleRows() const {
    return std::max(1, (viewport()->height() - kMargin) / lineHeight_);
}

int PaneView::ColumnOf(int offset) const {
    const int start = RowStart(RowOf(offset));
    return ColumnsIn(QStringView(text_).mid(start, offset - start), 0);
}

bool PaneView::Wraps(int row) const {
    return row + 1 < RowCount() && RowEnd(row) == RowStart(row + 1);
}

// A row that wraps at a blank keeps its caret before that blank, so End and a click past the
// row's end leave the caret on the row (the offset after the blank begins the next row). After a
// word broken across rows there is no blank to stand before: End goes to the next row's start,
// as in a plain text editor.
int PaneView::EndOfRow(int row) const {
    const int end = RowEnd(row);
    return Wraps(row) && end > RowStart(row) && text_[end - 1].isSpace() ? end - 1 : end;
}

// Where the row's text ends for the mouse: before the blanks that hang past its end. A tab that
// fits is part of the text; one that passes the edge hangs.
int PaneView::TextEndOfRow(int row) const {
    const int start = RowStart(row);
    int end = RowEnd(row);
    while (end > start && text_[end - 1] == u' ')
        --end;
    if (end > start && text_[end - 1] == u'\t') {
        const int column = ColumnsIn(QStringView(text_).mid(start, end - 1 - start), 0);
        if (column + PaneRows::ColumnsOf(u'\t', column) > Columns())
            --end;
    }
    return end;
}

// The caret offset nearest a point `column` columns into a row: between two characters of its
// text, or, past the text, the row's end, which on a row that wraps lies one character back (a
// plain text editor takes the character between two rows for a blank and stays before it).
int PaneView::OffsetAtColumn(int row, double column) const {
    const int start = RowStart(row);
    if (column <= 0)
        return start;
    const int textEnd = TextEndOfRow(row);
    int used = 0;
    for (int offset = start; offset < textEnd; ++offset) {
        const int width = PaneRows::ColumnsOf(text_[offset].unicode(), used);
        if (width > 0 && column < used + width / 2.0)
            return offset;
        used += width;
    }
    if (column < used)
        return textEnd;
    const int end = RowEnd(row);
    if (!Wraps(row) || end == start)
        return end;
    return PreviousCharacter(text_, end, start);
}

QRect PaneView::CharacterRect(int offset) const {
    offset = std::clamp(offset, 0, static_cast<int>(text_.size()));
    const int row = RowOf(offset);
    const int x = kMargin + static_cast<int>(std::lround(ColumnOf(offset) * advance_));
    const int y = kMargin + (row - FirstVisibleRow()) * lineHeight_;
    return QRect(x, y, static_cast<int>(std::ceil(advance_)), lineHeight_);
}

int PaneView::OffsetAt(const QPoint& viewportPoint) const {
    const int row = std::clamp(FirstVisibleRow() + (viewportPoint.y() - kMargin) / lineHeight_, 0,
                               RowCount() - 1);
    return OffsetAtColumn(row, (viewportPoint.x() - kMargin) / advance_);
}

void PaneView::EnsureVisible(int offset) {
    const int row = RowOf(std::clamp(offset, 0, static_cast<int>(text_.size())));
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + VisibleRows())
        bar->setValue(row - VisibleRows() + 1);
}

void PaneView::UpdateFontMetrics() {
    // The font is drawn without glyph shaping: its digits and Latin and Cyrillic letters need
    // none, every character keeps its column, and a row draws several times faster.
    if (!(font().styleStrategy() & QFont::PreferNoShaping)) {
        QFont unshaped = font();
        unshaped.setStyleStrategy(
            QFont::StyleStrategy(unshaped.styleStrategy() | QFont::PreferNoShaping));
        setFont(unshaped);
    }
    const QFontMetricsF metrics(font());
    rowEdge_.SetFont(font());
    rawFont_ = QRawFont::fromFont(font());
    advance_ = std::max(1.0, metrics.horizontalAdvance(u'0'));
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    ascent_ = static_cast<int>(std::lround(metrics.ascent()));
    provenCells_.reset();
    cells_.Reset(rawFont_, GlyphCells::Geometry{1, advance_, lineHeight_, ascent_});
}

void PaneView::Relayout() {
    rowEdge_.SetWidth(viewport()->width() - 2 * kMargin);
    const auto inkPassesEdge = [this](char16_t ch) { return rowEdge_.InkPassesEdge(ch); };
    rows_.Reset(Shown(), rowEdge_.Columns(), inkPassesEdge, rowEdge_.FirstWordKeepsInk());
    UpdateScrollRange();
    viewport()->update();
}

void PaneView::UpdateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(VisibleRows());
    bar->setRange(0, std::max(0, RowCount() - VisibleRows()));
}

void PaneView::scrollContentsBy(int, int) {
    viewport()->update();
}

void PaneView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    Relayout();
    if (atEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void PaneView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateFontMetrics();
        Relayout();
    }
}

void PaneView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect() & viewport()->rect();
    lastFrameFromCells_ = PaintFromCells(painter, area);
    const auto [top, bottom] = RowsIn(area);
    if (!lastFrameFromCells_) {
        lastFrameRowsThroughQt_ = std::max(0, bottom - top + 1);
        painter.fillRect(area, viewport()->palette().brush(viewport()->backgroundRole()));
        for (int row = top; row <= bottom; ++row)
            PaintRow(painter, row);
    }
    if (caretShown_ && hasFocus()) {
        const QRect caret = CharacterRect(position_);
        painter.fillRect(QRect(caret.x(), caret.y(), 1, caret.height()),
                         palette().color(QPalette::Text));
    }
}

std::pair<int, int> PaneView::RowsIn(const QRect& area) const {
    const int first = FirstVisibleRow();
    return {first + std::max(0, (area.top() - kMargin) / lineHeight_),
            std::min(RowCount() - 1, first + area.bottom() / lineHeight_)};
}

int PaneView::RowTop(int row) const {
    return kMargin + (row - FirstVisibleRow()) * lineHeight_;
}

// The rows are put together from the font's cells, written as pixels into the image the painter
// paints (the window's backing store) at the device's own resolution. A row with a character that
// has no cell (one the font lacks, or whose ink reaches into the next cell) is left blank there
// and drawn through Qt's text drawing on top. The cells stand for Qt's own drawing only where
// - the painter's image takes them as they are (PaneCanvas::Under);
// - the font's columns and rows span whole quarters of a device pixel, as the cells are drawn at
//   each quarter a column or a row can start at (GlyphCells);
// - the base and the highlight are opaque plain colours, as the cells are opaque;
// - the painter's opacity is 1 and its composition mode SourceOver, under which an opaque pixel
//   drawn replaces the one below, as a copied one does;
// - and glyphs drawn through the painter here give their cells' pixels: a cell is drawn once by a
//   hidden widget, and the device, the painter's render hints or the desktop's glyph rendering
//   (sub-pixel, hinting) may draw it otherwise.
// Where a column or a row starts within a device pixel (a scaled screen), Qt's selection fills
// round their edges by rules of their own, so a row with a selection is drawn through Qt there;
// so is a row that reaches a device pixel the painted area covers only in part.
// Anything else is drawn through Qt.
bool PaneView::PaintFromCells(QPainter& painter, const QRect& area) {
    const QPalette& colours = palette();
    const QBrush& base = viewport()->palette().brush(viewport()->backgroundRole());
    const QBrush& highlight = colours.brush(QPalette::Highlight);
    const auto opaque = [](const QBrush& brush) {
        return brush.style() == Qt::SolidPattern && brush.color().alpha() == 255;
    };
    if (!opaque(base) || !opaque(highlight) || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const GlyphCells::Colours plain{colours.color(QPalette::Text).rgba(), base.color().rgb()};
    const GlyphCells::Colours selected{colours.color(QPalette::HighlightedText).rgba(),
                                       highlight.color().rgb()};
    std::optional<PaneCanvas> under = PaneCanvas::Under(painter, area);
    if (!under)
        return false;
    PaneCanvas& canvas = *under;
    const DeviceGrid& grid = canvas.GridOf();
    const GlyphCells::Geometry geometry{qreal(grid.scale) / GlyphCells::kQuarters, advance_,
                                        lineHeight_, ascent_};
    if (cells_.Layout() != geometry)
        cells_.Reset(rawFont_, geometry);
    if (!cells_.Serves())
        return false;
    // Drawing the proof costs as much as a frame's cells, so it is drawn once for each image,
    // place, scale and colours (again after the image moves in memory, as a resized window's does).
    const ProvenCells here{canvas.Pixels(), grid.scale, QPoint(grid.x, grid.y), plain};
    if (provenCells_ != here) {
        if (!CellDrawsAsPainter(painter, canvas, area, plain))
            return false;
        provenCells_ = here;
    }
    FillEdges(painter, area, canvas.PartPixelEdges(), base);
    // Each pixel of the canvas is written once: by a cell, or by the background around the cells.
    const QRect& all = canvas.Clip();
    const int textLeft = FloorPixel(ColumnX(grid, 0));
    // The last glyph may ink the pixel after its column.
    const int textRight = FloorPixel(ColumnX(grid, Columns())) + 1;
    const auto [top, bottom] = RowsIn(area);
    const auto band = [&](int fromY, int toY) {
        return QRect(QPoint(all.left(), FloorPixel(fromY)),
                     QPoint(all.right(), FloorPixel(toY) - 1));
    };
    canvas.Fill(band(all.top() * GlyphCells::kQuarters, RowY(grid, top)), plain.background);
    std::vector<int> leftToQt;
    std::vector<QRectF> lineEndMarks;  // filled by the painter, as the editor fills them
    for (int row = top; row <= bottom; ++row) {
        const int y = RowY(grid, row);
        const QRect rowBand = band(y, y + cells_.LineHeight());
        const QRect text(QPoint(textLeft, rowBand.top()), QPoint(textRight - 1, rowBand.bottom()));
        int cellsEnd = -1;
        if (!canvas.ReachesPartPixels(text) && (OnWholePixels(grid, row) || !Selected(row)))
            cellsEnd = CopyRowCells(canvas, row, plain, selected);
        if (cellsEnd < 0)
            leftToQt.push_back(row);
        else if (const std::optional<QRectF> mark = SelectedLineEnd(row))
            lineEndMarks.push_back(*mark);
        canvas.Fill(QRect(rowBand.topLeft(), QPoint(textLeft - 1, rowBand.bottom())),
                    plain.background);
        canvas.Fill(
            QRect(QPoint(std::max(textLeft, cellsEnd), rowBand.top()), rowBand.bottomRight()),
            plain.background);
    }
    const int rowsEnd = RowY(grid, std::max(top, bottom + 1));
    canvas.Fill(band(rowsEnd, (all.bottom() + 1) * GlyphCells::kQuarters), plain.background);
    for (const int row : leftToQt)
        PaintRow(painter, row);
    lastFrameRowsThroughQt_ = static_cast<int>(leftToQt.size());
    for (const QRectF& mark : lineEndMarks)
        FillSelected(painter, mark, highlight);
    return true;
}

// A strip of the area along each of `edges`, filled through the painter: Qt decides by its own
// rounding whether it paints a device pixel that the area covers in part; the canvas writes all
// the others after.
void PaneView::FillEdges(QPainter& painter, const QRect& area, Qt::Edges edges,
                         const QBrush& brush) {
    if (edges & Qt::TopEdge)
        painter.fillRect(QRect(area.left(), area.top(), area.width(), 1), brush);
    if (edges & Qt::BottomEdge)
        painter.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), brush);
    if (edges & Qt::LeftEdge)
        painter.fillRect(QRect(area.left(), area.top(), 1, area.height()), brush);
    if (edges & Qt::RightEdge)
        painter.fillRect(QRect(area.right(), area.top(), 1, area.height()), brush);
}

int PaneView::ColumnX(const DeviceGrid& grid, int column) const {
    return grid.scale * kMargin + column * cells_.Advance() + grid.x;
}

int PaneView::RowY(const DeviceGrid& grid, int row) const {
    return grid.scale * RowTop(row) + grid.y;
}

bool PaneView::OnWholePixels(const DeviceGrid& grid, int row) const {
    return cells_.Advance() % GlyphCells::kQuarters == 0 &&
           cells_.LineHeight() % GlyphCells::kQuarters == 0 && PhaseOf(ColumnX(grid, 0)) == 0 &&
           PhaseOf(RowY(grid, row)) == 0;
}

bool PaneView::Selected(int row) const {
    const int from = std::min(anchor_, position_);
    const int to = std::max(anchor_, position_);
    return from != to && from <= RowLimit(row) && to > RowStart(row);
}

// Draws the digit zero through the painter in the first columns of the first rows the area holds
// whole, in the plain colours, and tells whether the canvas then shows the zeros' cells there: a
// row for each phase a row can start at and a column for each phase a column can (up to four of
// each, as the phases repeat every four rows and columns). The glyphs prove that the canvas is
// where the painter paints, at the right place and scale, and that the glyphs render on this
// device as they did for their cells. The cells write every pixel of the area again after.
bool PaneView::CellDrawsAsPainter(QPainter& painter, const PaneCanvas& canvas, const QRect& area,
                                  GlyphCells::Colours plain) {
    const DeviceGrid& grid = canvas.GridOf();
    const int columns = std::min(GlyphCells::kQuarters, Columns());
    // The zeros of a row as the cells lay them out.
    const auto zerosOf = [&](int row) {
        QVarLengthArray<PaneCanvas::Piece, GlyphCells::kQuarters> zeros;
        const int y = RowY(grid, row);
        const GlyphCells::Pixels* before = nullptr;
        for (int column = 0; column < columns; ++column) {
            const int x = ColumnX(grid, column);
            const GlyphCells::Phase phase{PhaseOf(x), PhaseOf(y)};
            const GlyphCells::Pixels* cell = cells_.Cell(u'0', plain, phase);
            const std::optional<PaneCanvas::Piece> piece =
                PaneCanvas::PieceOf(cells_, before, cell, x);
            if (!piece)
                return decltype(zeros)();
            zeros.append(*piece);
            before = cell;
        }
        return zeros;
    };
    struct ProvedRow {
        int row;
        int top;
        int height;
        QVarLengthArray<PaneCanvas::Piece, GlyphCells::kQuarters> zeros;
    };
    std::vector<ProvedRow> rows;
    const auto [top, bottom] = RowsIn(area);
    for (int row = top; row <= bottom && rows.size() < GlyphCells::kQuarters; ++row) {
        const int y = RowY(grid, row);
        ProvedRow proved{row, FloorPixel(y), cells_.Height(PhaseOf(y)), zerosOf(row)};
        const bool held =
            !proved.zeros.empty() &&
            std::all_of(proved.zeros.begin(), proved.zeros.end(), [&](auto& zero) {
                return canvas.Holds(QRect(zero.x, proved.top, zero.width, proved.height));
            });
        if (held)
            rows.push_back(std::move(proved));
    }
    if (rows.empty())
        return false;
    painter.fillRect(area, QColor::fromRgb(plain.background));
    painter.setPen(QColor::fromRgba(plain.text));
    const QString text(columns, u'0');
    for (const ProvedRow& proved : rows)
        DrawPiece(painter, text, 0, QPointF(kMargin, RowTop(proved.row) + ascent_));
    for (const ProvedRow& proved : rows) {
        for (const PaneCanvas::Piece& zero : proved.zeros) {
            if (!canvas.Shows(zero, proved.top, proved.height))
                return false;
        }
    }
    return true;
}

// Returns where the row's cells end (a device pixel), or -1 when a character of the row has no
// cell, or two neighbours ink the pixel they share, or a glyph inks the first pixel of a
// neighbour in other colours (which Qt fills with the selection's band, or not, on its own).
int PaneView::CopyRowCells(PaneCanvas& canvas, int row, GlyphCells::Colours plain,
                           GlyphCells::Colours selected) {
    const auto [selectionFrom, selectionTo] = ColouredRange(row);
    const DeviceGrid& grid = canvas.GridOf();
    const int y = RowY(grid, row);
    const int top = FloorPixel(y);
    const int yPhase = PhaseOf(y);
    const int height = cells_.Height(yPhase);
    int x = ColumnX(grid, 0);
    int column = 0;
    const GlyphCells::Pixels* before = nullptr;
    bool beforeSelected = false;
    QVarLengthArray<PaneCanvas::Piece, 256> pieces;
    for (int offset = RowStart(row), end = RowEnd(row); offset < end; ++offset) {
        const QChar ch = text_[offset];
        if (ch.isSurrogate())
            return -1;
        const int width = PaneRows::ColumnsOf(ch.unicode(), column);
        if (width == 0)
            continue;
        const char16_t shown = ch == u'\t' || ch == QChar::Nbsp ? u' ' : ch.unicode();
        const bool inSelection = offset >= selectionFrom && offset < selectionTo;
        if (before != nullptr && before->inksNext && inSelection != beforeSelected)
            return -1;
        // A tab is as many blank cells as it takes columns, each at its own phase.
        for (int i = 0; i < width; ++i) {
            const GlyphCells::Phase phase{PhaseOf(x), yPhase};
            const GlyphCells::Pixels* cell =
                cells_.Cell(shown, inSelection ? selected : plain, phase);
            const std::optional<PaneCanvas::Piece> piece =
                PaneCanvas::PieceOf(cells_, before, cell, x);
            if (!piece)
                return -1;
            pieces.append(*piece);
            x += cells_.Advance();
            before = cell;
        }
        beforeSelected = inSelection;
        column += width;
    }
    canvas.CopyRow(pieces, top, height);
    return FloorPixel(x) + (before != nullptr && before->inksNext);
}

void PaneView::PaintRow(QPainter& painter, int row) const {
    const QPalette& colours = palette();
    const auto [selectionFrom, selectionTo] = ColouredRange(row);
    const int y = RowTop(row);
    const int start = RowStart(row);
    const int end = RowEnd(row);
    // Up to three pieces: before, inside and after the selection.
    const int from = std::clamp(selectionFrom, start, end);
    const int cuts[] = {start, from, std::clamp(selectionTo, from, end), end};
    // A selection that begins or ends on the row (short of its line feed) is coloured out to
    // whole pixels, as QTextLayout colours it; one that runs through the row, to its exact edges.
    const int measuredEnd = MeasuredEnd(row);
    const bool endsParagraph = end == text_.size() || text_[end] == u'\n';
    const bool alignedToPixels =
        measuredEnd > start && (std::min(anchor_, position_) >= start ||
                                std::max(anchor_, position_) < measuredEnd + endsParagraph);
    int column = 0;
    for (int piece = 0; piece < 3; ++piece) {
        const QStringView text = QStringView(text_).mid(cuts[piece], cuts[piece + 1] - cuts[piece]);
        const int columns = ColumnsIn(text, column);
        const double x = kMargin + column * advance_;
        const bool selected = piece == 1;
        if (selected && columns > 0) {
            const QRectF band(x, y, columns * advance_, lineHeight_);
            FillSelected(painter, alignedToPixels ? QRectF(band.toAlignedRect()) : band,
                         colours.brush(QPalette::Highlight));
        }
        if (columns > 0) {
            painter.setFont(font());
            painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
            DrawPiece(painter, text, column, QPointF(x, y + ascent_));
        }
        column += columns;
    }
    if (const std::optional<QRectF> mark = SelectedLineEnd(row))
        FillSelected(painter, *mark, colours.brush(QPalette::Highlight));
}

std::pair<int, int> PaneView::ColouredRange(int row) const {
    const int from = std::min(anchor_, position_);
    const int to = std::max(anchor_, position_);
    // Most frames have no selection; they need not measure the rows.
    return {from, from == to ? to : std::min(to, MeasuredEnd(row))};
}

std::optional<QRectF> PaneView::SelectedLineEnd(int row) const {
    const int end = RowEnd(row);
    if (end >= text_.size() || text_[end] != u'\n' || std::min(anchor_, position_) > end ||
        std::max(anchor_, position_) <= end)
        return std::nullopt;
    const int start = RowStart(row);
    const int columns = ColumnsIn(QStringView(text_).mid(start, MeasuredEnd(row) - start), 0);
    return QRectF(kMargin + columns * advance_, RowTop(row), lineHeight_ / 4.0, lineHeight_);
}

// Every character has its column, so a row needs no text layout: its glyphs are looked up in the
// font and drawn at their columns. Blanks draw nothing. A piece with a character the font lacks
// (typed from another script) or a surrogate pair goes through the text layout, which finds a
// font that has it.
void PaneView::DrawPiece(QPainter& painter, QStringView text, int column, QPointF origin) const {
    QVarLengthArray<QChar, 128> characters;
    QVarLengthArray<QPointF, 128> positions;
    const int firstColumn = column;
    bool plain = rawFont_.isValid();
    for (const QChar ch : text) {
        if (ch.isSurrogate())
            plain = false;
        const int width = PaneRows::ColumnsOf(ch.unicode(), column);
        if (width > 0 && ch != u' ' && ch != u'\t' && ch != QChar::Nbsp) {
            characters.append(ch);
            positions.append(QPointF(origin.x() + (column - firstColumn) * advance_, origin.y()));
        }
        column += width;
    }
    QVarLengthArray<quint32, 128> glyphs(characters.size());
    int glyphCount = static_cast<int>(glyphs.size());
    plain = plain &&
            rawFont_.glyphIndexesForChars(characters.data(), static_cast<int>(characters.size()),
                                          glyphs.data(), &glyphCount) &&
            glyphCount == characters.size() &&
            std::find(glyphs.begin(), glyphs.end(), 0u) == glyphs.end();
    if (!plain) {
        painter.drawText(origin, Drawn(text, firstColumn));
        return;
    }
    if (glyphCount == 0)
        return;
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setRawData(glyphs.data(), positions.data(), glyphCount);
    painter.drawGlyphRun(QPointF(0, 0), run);
}

bool PaneView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the pane handles itself are not taken by the window's shortcuts while it has the
        // focus, as in any text field.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool editing = key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
                             key->matches(QKeySequence::Paste) ||
                             key->matches(QKeySequence::SelectAll) ||
                             key->matches(QKeySequence::Delete) ||
                             key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo);
        const bool typing = !key->text().isEmpty() && key->text().front().isPrint() &&
                            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (editing || typing) {
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void PaneView::keyPressEvent(QKeyEvent* event) {
    if (HandleMovementKey(event) || HandleEditingKey(event)) {
        event->accept();
        return;
    }
    event->ignore();
}

bool PaneView::HandleMovementKey(QKeyEvent* event) {
    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
    };
    const int size = static_cast<int>(text_.size());
    const int row = RowOf(position_);
    const auto target = [&](QKeySequence::StandardKey key) -> int {
        switch (key) {
            case QKeySequence::MoveToNextChar:
                return std::min(size, NextCharacter(text_, position_));
            case QKeySequence::MoveToPreviousChar:
                return std::max(0, PreviousCharacter(text_, position_));
            case QKeySequence::MoveToNextWord:
                return WordEnd(position_);
            case QKeySequence::MoveToPreviousWord:
                return WordStart(position_);
            case QKeySequence::MoveToStartOfLine:
                return RowStart(row);
            case QKeySequence::MoveToEndOfLine:
                return EndOfRow(row);
            case QKeySequence::MoveToStartOfDocument:
                return 0;
            case QKeySequence::MoveToEndOfDocument:
                return size;
            default:
                return -1;
        }
    };
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
    };
    for (const Move& m : moves) {
        const bool select = event->matches(m.select);
        if (select || event->matches(m.move)) {
            MoveCaret(target(m.move), select);
            OfferSelection();
            return true;
        }
    }
    // Up and down keep the column the caret started from.
    const Move vertical[] = {
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
    };
    for (const Move& m : vertical) {
        const bool select = event->matches(m.select);
        if (!select && !event->matches(m.move))
            continue;
        const int step = m.move == QKeySequence::MoveToNextLine       ? 1
                         : m.move == QKeySequence::MoveToPreviousLine ? -1
                         : m.move == QKeySequence::MoveToNextPage     ? VisibleRows()
                                                                      : -VisibleRows();
        const int column = preferredColumn_ >= 0 ? preferredColumn_ : ColumnOf(position_);
        const int toRow = std::clamp(row + step, 0, RowCount() - 1);
        // Past the first or the last row a page, or a selection, reaches the text's start or
        // end; the caret alone stays where it is.
        const bool lineStep =
            m.move == QKeySequence::MoveToNextLine || m.move == QKeySequence::MoveToPreviousLine;
        const int edge = lineStep && !select ? position_ : step > 0 ? size : 0;
        const int offset = toRow == row ? edge : OffsetAtColumn(toRow, column);
        // A page turns the view with the caret.
        if (m.move == QKeySequence::MoveToNextPage || m.move == QKeySequence::MoveToPreviousPage)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + step);
        MoveCaret(offset, select);
        preferredColumn_ = column;
        OfferSelection();
        return true;
    }
    return false;
}

bool PaneView::HandleEditingKey(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (anchor_ != position_ && (event->matches(QKeySequence::DeleteEndOfWord) ||
                                        event->matches(QKeySequence::DeleteStartOfWord))) {
        InsertText(QString());
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        RemoveText(position_, WordEnd(position_));
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        RemoveText(WordStart(position_), position_);
    } else if (event->key() == Qt::Key_Backspace || event->matches(QKeySequence::Delete)) {
        if (anchor_ != position_) {
            InsertText(QString());
        } else if (event->key() == Qt::Key_Backspace) {
            ReplaceRange(PreviousCharacter(text_, position_), position_, QString(),
                         PaneHistory::Join::Deleting);
        } else {
            ReplaceRange(position_, NextCharacter(text_, position_), QString(),
                         PaneHistory::Join::Deleting);
        }
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        InsertText(QStringLiteral("\n"));
    } else if (TypesText(event)) {
        ReplaceSelection(event->text(), PaneHistory::Join::Typing);
    } else {
        return false;
    }
    return true;
}

void PaneView::MoveCaret(int position, bool extendSelection) {
    const int oldAnchor = anchor_, oldPosition = position_;
    position_ = std::clamp(position, 0, static_cast<int>(text_.size()));
    if (!extendSelection)
        anchor_ = position_;
    preferredColumn_ = -1;
    EnsureVisible(position_);
    RestartBlink();
    viewport()->update();
    NoteCaretMoved(oldAnchor, oldPosition);
}

void PaneView::NoteCaretMoved(int oldAnchor, int oldPosition) {
    TellCaretMoved(this, oldAnchor, oldPosition, anchor_, position_);
}

// On X11 a selection is offered to other programs as the primary selection.
void PaneView::OfferSelection() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && anchor_ != position_)
        clipboard->setText(SelectedText(), QClipboard::Selection);
}

int PaneView::WordStart(int offset) const {
    while (offset > 0 && !IsWordCharacter(text_[offset - 1]))
        --offset;
    return StartOfWordRun(text_, offset);
}

int PaneView::WordEnd(int offset) const {
    offset = EndOfWordRun(text_, offset);
    while (offset < text_.size() && !IsWordCharacter(text_[offset]))
        ++offset;
    return offset;
}

void PaneView::mousePressEvent(QMouseEvent* event) {
    const int offset = OffsetAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        MoveCaret(offset, event->modifiers() & Qt::ShiftModifier);
        selectingWithMouse_ = true;
    } else if (event->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        const QString pasted = QGuiApplication::clipboard()->text(QClipboard::Selection);
        MoveCaret(offset, false);
        if (!pasted.isEmpty())
            InsertText(pasted);
    }
}

void PaneView::mouseMoveEvent(QMouseEvent* event) {
    if (!selectingWithMouse_ || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragging past the top or the bottom scrolls a row per move.
    const QPoint point = event->position().toPoint();
    if (point.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (point.y() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    MoveCaret(OffsetAt(point), true);
}

void PaneView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && selectingWithMouse_) {
        selectingWithMouse_ = false;
        OfferSelection();
    }
}

void PaneView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int offset = OffsetAt(event->position().toPoint());
    SetSelection(StartOfWordRun(text_, offset), EndOfWordRun(text_, offset));
    OfferSelection();
}

void PaneView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RestartBlink();
    viewport()->update();
}

void PaneView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    caretShown_ = false;
    viewport()->update();
}

void PaneView::RestartBlink() {
    caretShown_ = true;
    const int period = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    if (hasFocus() && period > 0)
        blink_.start(period, this);
    else
        blink_.stop();
}

void PaneView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != blink_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    caretShown_ = !caretShown_;
    viewport()->update(CharacterRect(position_));
}

QMenu* PaneView::MakeContextMenu() {
    // The texts are those of Qt's own text fields, so a Qt translation shows them translated.
    auto* menu = new QMenu(this);
    const bool selected = anchor_ != position_;
    const auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled,
                         auto&& action) {
        QAction* item =
            menu->addAction(QCoreApplication::translate("QWidgetTextControl", text), this, action);
        item->setShortcut(key);
        item->setEnabled(enabled);
    };
    add("&Undo", QKeySequence::Undo, history_.CanUndo(), [this] { undo(); });
    add("&Redo", QKeySequence::Redo, history_.CanRedo(), [this] { redo(); });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, selected, [this] { cut(); });
    add("&Copy", QKeySequence::Copy, selected, [this] { copy(); });
    add("&Paste", QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(),
        [this] { paste(); });
    add("Delete", QKeySequence::UnknownKey, selected, [this] { InsertText(QString()); });
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, !text_.isEmpty(), [this] { selectAll(); });
    return menu;
}

void PaneView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = MakeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void PaneView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty())
        InsertText(event->commitString());
    event->accept();
}

QVariant PaneView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return CharacterRect(position_);
        case Qt::ImCursorPosition:
            return position_;
        case Qt::ImAnchorPosition:
            return anchor_;
        case Qt::ImSurroundingText:
            return text_;
        case Qt::ImCurrentSelection:
            return SelectedText();
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}
