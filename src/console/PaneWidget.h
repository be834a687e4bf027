// A receive pane's text moved between its widget and the pane model: Qt keeps
// line feeds, the model counts a line break as CR LF.
#pragma once

#include <string>

class QPlainTextEdit;

std::u16string PaneText(const QPlainTextEdit* pane);

// Replaces the whole text; the view then rests at the newest entry.
void SetPaneText(QPlainTextEdit* pane, const std::u16string& paneText);
