// What a screen reader reads of a receive pane: an editable multi-line text with its caret and
// selection, as it reads any text field. PaneView sends the text, caret and selection events.
#pragma once

// Registers, once per program, the accessible interface of every PaneView.
void InstallPaneAccessibility();
