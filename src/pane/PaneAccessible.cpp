/*
 * Presents a pane to screen readers as an editable multi-line text, and tells them when its text,
 * caret or selection changes. Requests come in through an adapter that Qt makes with the installed
 * factory; it stores no text or caret of its own and asks the pane each time, so its offsets count
 * characters of the pane's plain text. News goes the other way, through free functions that build
 * a Qt accessibility event and send it while a screen reader is listening. The factory has to be
 * installed before Qt is first asked for a pane's interface, since Qt keeps the one it made.
 */
#include "PaneAccessible.h"

#include <QAccessibleWidget>
#include <QScrollBar>
#include <algorithm>

#include "PaneView.h"

namespace {

class PaneAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    explicit PaneAccessible(PaneView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    // Qt gets the text interfaces as untyped pointers. Each base lies at its own address within
    // the object, so the cast to that base has to come before the conversion to void*; a plain
    // `this` would point at the wrong part.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    // The value is the pane's whole text; the name, description and other kinds come from the
    // widget as usual.
    QString text(QAccessible::Text type) const override {
        return type == QAccessible::Value ? Pane()->toPlainText() : QAccessibleWidget::text(type);
    }

    void setText(QAccessible::Text type, const QString& text) override {
        if (type == QAccessible::Value)
            Pane()->setPlainText(text);
        else
            QAccessibleWidget::setText(type, text);
    }

    // The one selection there is runs between the anchor and the caret.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // Any other index, or an empty selection, leaves both offsets 0. The caret may stand
        // before the anchor: anchor 9 and caret 4 are told as 4 to 9.
        if (selectionIndex == 0 && selectionCount() == 1) {
            *startOffset = std::min(Pane()->Anchor(), Pane()->Position());
            *endOffset = std::max(Pane()->Anchor(), Pane()->Position());
        }
    }
    int selectionCount() const override { return Pane()->Anchor() != Pane()->Position() ? 1 : 0; }
    // With one selection at most, adding one replaces what was selected.
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    // Collapses the selection onto the caret, which stays where it is; the text is untouched.
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0)
            Pane()->SetSelection(Pane()->Position(), Pane()->Position());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0)
            Pane()->SetSelection(startOffset, endOffset);
    }

    int cursorPosition() const override { return Pane()->Position(); }
    void setCursorPosition(int position) override { Pane()->SetSelection(position, position); }

    // The end is exclusive: 3 to 7 gives the four characters 3, 4, 5 and 6.
    QString text(int startOffset, int endOffset) const override {
        return Pane()->toPlainText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Pane()->toPlainText().size()); }

    // A line is a row as the pane draws it, with the blanks and the line feed that end it.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override {
        // Characters, words and the other units are left to Qt's default, which works them out
        // from text() and characterCount().
        if (boundary != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAtOffset(offset, boundary, startOffset, endOffset);
        return RowAround(offset, 0, startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override {
        if (boundary != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textBeforeOffset(offset, boundary, startOffset,
                                                              endOffset);
        return RowAround(offset, -1, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override {
        if (boundary != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAfterOffset(offset, boundary, startOffset,
                                                             endOffset);
        return RowAround(offset, 1, startOffset, endOffset);
    }

    QRect characterRect(int offset) const override {
        const QRect cell = Pane()->CharacterRect(offset);
        return cell.translated(Pane()->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = Pane()->viewport()->mapFromGlobal(point);
        // A point outside the viewport, on a scroll bar for instance, belongs to no character and
        // gives -1.
        return Pane()->viewport()->rect().contains(local) ? Pane()->OffsetAt(local) : -1;
    }
    // Only the start is brought into view; the end of the range is ignored.
    void scrollToSubstring(int startIndex, int) override { Pane()->EnsureVisible(startIndex); }
    // One font and colour throughout: no attributes to tell.
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    void deleteText(int startOffset, int endOffset) override {
        Pane()->RemoveText(startOffset, endOffset);
    }
    void insertText(int offset, const QString& text) override {
        // InsertText takes no offset, so the caret is put there first. The user's own selection is
        // given up.
        Pane()->SetSelection(offset, offset);
        Pane()->InsertText(text);
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        Pane()->SetSelection(startOffset, endOffset);
        Pane()->InsertText(text);
    }

private:
    // The constructor takes nothing but a PaneView, so the static cast holds.
    PaneView* Pane() const { return static_cast<PaneView*>(widget()); }

    // Finds the drawn row that holds `offset`, then moves `step` rows from it. An offset in row 2
    // with step -1 yields the text from RowStart(1) to RowLimit(1). Where there is no such row the
    // result is empty and both offsets stay -1.
    QString RowAround(int offset, int step, int* startOffset, int* endOffset) const {
        *startOffset = *endOffset = -1;
        const int count = characterCount();
        // An offset equal to the count is accepted: the caret can stand after the last character.
        if (offset < 0 || offset > count)
            return QString();
        const int row = Pane()->RowOf(offset) + step;
        // Catches the row before the first and the one after the last.
        if (row < 0 || row >= Pane()->RowCount())
            return QString();
        *startOffset = Pane()->RowStart(row);
        *endOffset = Pane()->RowLimit(row);
        return text(*startOffset, *endOffset);
    }
};

// Goes by the object's type and not by the class name Qt passes. Null for other objects lets Qt
// try its remaining factories; an adapter returned here belongs to Qt.
QAccessibleInterface* MakePaneAccessible(const QString&, QObject* object) {
    auto* pane = qobject_cast<PaneView*>(object);
    return pane ? new PaneAccessible(pane) : nullptr;
}

}  // namespace

bool ScreenReaderListens() {
    return QAccessible::isActive();
}

void TellTextInserted(QObject* pane, int at, const QString& text) {
    if (!ScreenReaderListens())
        return;
    QAccessibleTextInsertEvent insertion(pane, at, text);
    QAccessible::updateAccessibility(&insertion);
}

void TellTextRemoved(QObject* pane, int at, const QString& text) {
    if (!ScreenReaderListens())
        return;
    QAccessibleTextRemoveEvent removal(pane, at, text);
    QAccessible::updateAccessibility(&removal);
}

void TellTextReplaced(QObject* pane, int at, const QString& removed, const QString& inserted) {
    if (!ScreenReaderListens())
        return;
    QAccessibleTextUpdateEvent update(pane, at, removed, inserted);
    QAccessible::updateAccessibility(&update);
}

// Picks the one event that fits the edit: "ab" giving way to "xyz" is a single update, not a
// removal and an insertion. The listening check is left to the function chosen.
void TellTextEdited(QObject* pane, int at, const QString& removed, const QString& inserted) {
    if (removed.isEmpty()) {
        TellTextInserted(pane, at, inserted);
    } else if (inserted.isEmpty()) {
        TellTextRemoved(pane, at, removed);
    } else {
        TellTextReplaced(pane, at, removed, inserted);
    }
}

void TellCaretMoved(QObject* pane, int oldAnchor, int oldPosition, int anchor, int position) {
    if (!ScreenReaderListens())
        return;
    if (oldPosition != position) {
        QAccessibleTextCursorEvent moved(pane, position);
        QAccessible::updateAccessibility(&moved);
    }
    // A selection event is due when the anchor moved, or when the caret moved and a selection
    // remains. With the anchor at 3, a caret going from 5 to 8 sends the caret event, then the
    // selection 3 to 8.
    if (oldAnchor != anchor || (anchor != position && oldPosition != position)) {
        QAccessibleTextSelectionEvent selection(pane, std::min(anchor, position),
                                                std::max(anchor, position));
        QAccessible::updateAccessibility(&selection);
    }
}

void InstallPaneAccessibility() {
    // The static's initialiser runs on the first call only, so repeated calls install nothing
    // more.
    static const bool installed = [] {
        QAccessible::installFactory(MakePaneAccessible);
        return true;
    }();
    (void)installed;
}
