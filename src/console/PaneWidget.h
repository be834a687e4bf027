// A receive pane's text moved between its widget and the pane model: Qt keeps
// line feeds, the model counts a line break as CR LF.
#pragma once

#include <string>
#include <string_view>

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

// The length of the longest end of `before` that `after` begins with.
size_t OverlapLength(std::u16string_view before, std::u16string_view after);
