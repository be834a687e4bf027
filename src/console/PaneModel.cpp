#include "PaneModel.h"

#include <vector>

#include "Cp1251.h"

namespace {

constexpr size_t kDecimalWidth = 4;
constexpr size_t kHexWidth = 3;
constexpr size_t kCapLength = 5000;
constexpr size_t kCapCut = 100;

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

bool IsLineBreakCharacter(char16_t ch) {
    return ch == u'\r' || ch == u'\n';
}

// What a pane holds after its text is set: the text up to its first zero character, with every
// lone CR and every lone LF made a CR LF pair.
std::u16string TextAsSet(std::u16string_view text) {
    // One pass over the text finds its end and whether it breaks lines at all: it runs at every
    // batch over both panes, whose entries carry no breaks.
    size_t end = 0;
    bool breaksLines = false;
    for (; end < text.size() && text[end] != u'\0'; ++end)
        breaksLines |= IsLineBreakCharacter(text[end]);
    const std::u16string_view kept = text.substr(0, end);
    if (!breaksLines)
        return std::u16string(kept);
    std::u16string result;
    result.reserve(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        if (!IsLineBreakCharacter(kept[i])) {
            result += kept[i];
            continue;
        }
        result += u"\r\n";
        if (kept[i] == u'\r' && i + 1 < kept.size() && kept[i + 1] == u'\n')
            ++i;
    }
    return result;
}

}  // namespace

PaneModel::PaneModel(std::u16string text) : text_(TextAsSet(text)) {}

void PaneModel::AppendDecimal(uint8_t value, const PaneWindow& window) {
    const char16_t entry[kDecimalWidth] = {static_cast<char16_t>(u'0' + value / 100),
                                           static_cast<char16_t>(u'0' + value / 10 % 10),
                                           static_cast<char16_t>(u'0' + value % 10), u' '};
    text_.append(entry, kDecimalWidth);
    ApplyWindow(kDecimalWidth, window);
    ApplyCap();
}

void PaneModel::AppendHex(uint8_t value, const PaneWindow& window) {
    const char16_t entry[kHexWidth] = {kHexDigits[value >> 4], kHexDigits[value & 0x0F], u' '};
    text_.append(entry, kHexWidth);
    ApplyWindow(kHexWidth, window);
    ApplyCap();
}

void PaneModel::AppendCharacter(uint8_t value) {
    const char16_t ch = Cp1251ToUnicode(value);
    // The text never ends in a lone CR, so a received CR or LF cannot join what is there: each
    // becomes a line break of its own. A zero byte ends the text right where it would stand.
    if (IsLineBreakCharacter(ch)) {
        text_ += u"\r\n";
    } else if (ch != u'\0') {
        text_ += ch;
    }
    ApplyCap();
}

void PaneModel::Clear() {
    text_.clear();
}

void PaneModel::ApplyWindow(size_t entryWidth, const PaneWindow& window) {
    if (!window.shiftData || window.groupSize < 1 || window.bufSize < 0) {
        return;
    }
    // The pane keeps no count of entries: whatever its text holds, typed text and entries of the
    // other mode included, counts in whole entry widths, and an incomplete entry at the end not.
    const auto entries = static_cast<int64_t>(text_.size() / entryWidth);
    const int64_t kept = window.bufSize;
    const int64_t group = window.groupSize;
    if (entries < kept + group) {
        return;
    }
    const int64_t groupsGone = (entries - kept) / group;
    CutFront(static_cast<size_t>(groupsGone * group) * entryWidth);
}

void PaneModel::ApplyCap() {
    if (text_.size() > kCapLength) {
        CutFront(kCapCut);
    }
}

void PaneModel::CutFront(size_t count) {
    // A cut between CR and LF leaves a lone LF in front, and setting the rest as the pane's text
    // makes it a whole line break again: as if the CR had stayed.
    const bool splitsLineBreak = count < text_.size() && text_[count] == u'\n';
    text_.erase(0, splitsLineBreak ? count - 1 : count);
}

std::u16string PaneTextFromWidget(std::u16string_view widgetText) {
    return TextAsSet(widgetText);
}

std::u16string WidgetTextFromPane(std::u16string_view paneText) {
    if (paneText.find(u'\r') == std::u16string_view::npos)
        return std::u16string(paneText);
    std::u16string widgetText;
    widgetText.reserve(paneText.size());
    for (size_t i = 0; i < paneText.size(); ++i) {
        const bool startsLineBreak =
            paneText[i] == u'\r' && i + 1 < paneText.size() && paneText[i + 1] == u'\n';
        if (!startsLineBreak) {
            widgetText += paneText[i];
        }
    }
    return widgetText;
}

// Knuth-Morris-Pratt: `after` is matched along `before`, and what is matched when `before` ends
// is the overlap. Linear, also for the long runs of equal entries that a repeating byte stream
// gives.
size_t OverlapLength(std::u16string_view before, std::u16string_view after) {
    if (after.empty())
        return 0;
    std::vector<size_t> border(after.size(), 0);
    for (size_t i = 1, k = 0; i < after.size(); ++i) {
        while (k > 0 && after[i] != after[k])
            k = border[k - 1];
        if (after[i] == after[k])
            ++k;
        border[i] = k;
    }
    size_t matched = 0;
    for (const char16_t ch : before) {
        if (matched == after.size())
            matched = border[matched - 1];
        while (matched > 0 && ch != after[matched])
            matched = border[matched - 1];
        if (ch == after[matched])
            ++matched;
    }
    return matched;
}
