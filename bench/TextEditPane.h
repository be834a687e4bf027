// The receive panes as they were drawn before PaneView, kept for the receive benchmark to
// compare against: a QPlainTextEdit whose text is edited where it changed (cut at the front,
// added at the end) and laid out by Qt's text engine, a whole paragraph at each change.
#pragma once

#include <string>
#include <string_view>

class QPlainTextEdit;

// Readies a pane for text set many times a second: its monospaced font is drawn
// without glyph shaping, which lays out a long pane text several times faster
// and keeps every character in its column.
void PreparePane(QPlainTextEdit* pane);

// The text, every line break a line feed.
std::u16string EditText(const QPlainTextEdit* pane);

// Replaces the whole text (line breaks as line feeds); the view then rests at
// the newest entry. Only what changed is edited, and the widget's undo history
// is dropped as a replaced text drops it.
void SetEditText(QPlainTextEdit* pane, std::u16string_view text);
