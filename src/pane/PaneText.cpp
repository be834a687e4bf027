/*
 * Turns text into the pane's single line feeds, and those into the CR LF pairs its rules count.
 */
#include "PaneText.h"

#include <algorithm>

std::u16string ShownText(std::u16string_view text) {
    // Without a zero character find() gives npos, and substr keeps everything.
    const std::u16string_view kept = text.substr(0, text.find(u'\0'));
    std::u16string shown;
    shown.reserve(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i] == u'\r') {
            shown += u'\n';
            // Skips the LF of a pair: CR CR LF gives two line feeds, not three.
            if (i + 1 < kept.size() && kept[i + 1] == u'\n')
                ++i;
        } else {
            shown += kept[i];
        }
    }
    return shown;
}

std::u16string PaneTextOf(std::u16string_view shown) {
    std::u16string paneText;
    paneText.reserve(PaneLengthOf(shown));
    for (const char16_t ch : shown) {
        if (ch == u'\n')
            paneText += u'\r';
        paneText += ch;
    }
    return paneText;
}

size_t PaneLengthOf(std::u16string_view shown) {
    return shown.size() + static_cast<size_t>(std::count(shown.begin(), shown.end(), u'\n'));
}
