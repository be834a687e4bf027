// The receive panes as they were drawn before PaneView, kept for the receive benchmark to
// compare against: a QPlainTextEdit whose text is edited where it changed (cut at the front,
// added at the end) and laid out by Qt's text engine, a whole paragraph at each change.
#pragma once

#include <string>

class QPlainTextEdit;

// Readies a pane for text set many times a second: its monospaced font is drawn
// without glyph shaping, which lays out a long pane text several times faster
// and keeps every character in its column.
void PreparePane(QPlainTextEdit* pane);

std::u16string PaneText(const QPlainTextEdit* pane);

// Replaces the whole text; the view then rests at the newest entry. Only what
// changed is edited, and the widget's undo history is dropped as a replaced
// text drops it.
void SetPaneText(QPlainTextEdit* pane, const std::u16string& paneText);
