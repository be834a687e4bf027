// What a screen reader reads of a receive pane: an editable multi-line text with its caret and
// selection, as it reads any text field, and the events by which it follows the pane's changes.
#pragma once

class QObject;
class QString;

// Registers, once per program, the accessible interface of every PaneView.
void InstallPaneAccessibility();

// Whether a screen reader listens; the events below are sent only then.
bool ScreenReaderListens();
// The pane's text: `text` was inserted at `at`, or removed from there; `removed` was replaced by
// `inserted` there; an edit is whichever of the three it was.
void TellTextInserted(QObject* pane, int at, const QString& text);
void TellTextRemoved(QObject* pane, int at, const QString& text);
void TellTextReplaced(QObject* pane, int at, const QString& removed, const QString& inserted);
void TellTextEdited(QObject* pane, int at, const QString& removed, const QString& inserted);
// The caret and the selection, now at `anchor` and `position`, were at `oldAnchor` and
// `oldPosition`.
void TellCaretMoved(QObject* pane, int oldAnchor, int oldPosition, int anchor, int position);
