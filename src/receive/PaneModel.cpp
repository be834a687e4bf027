#include "PaneModel.h"

#include <algorithm>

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

}  // namespace

PaneModel::PaneModel(std::u16string_view shown)
    : shown_(shown), shownLength_(PaneLengthOf(shown)) {}

void PaneModel::AppendDecimal(uint8_t value, const PaneWindow& window) {
    const char16_t entry[kDecimalWidth] = {static_cast<char16_t>(u'0' + value / 100),
                                           static_cast<char16_t>(u'0' + value / 10 % 10),
                                           static_cast<char16_t>(u'0' + value % 10), u' '};
    added_.append(entry, kDecimalWidth);
    ApplyWindow(kDecimalWidth, window);
    ApplyCap();
}

void PaneModel::AppendHex(uint8_t value, const PaneWindow& window) {
    const char16_t entry[kHexWidth] = {kHexDigits[value >> 4], kHexDigits[value & 0x0F], u' '};
    added_.append(entry, kHexWidth);
    ApplyWindow(kHexWidth, window);
    ApplyCap();
}

void PaneModel::AppendCharacter(uint8_t value) {
    const char16_t ch = Cp1251ToUnicode(value);
    // The text never ends in a lone CR, so a received CR or LF cannot join what is there: each
    // becomes a line break of its own. A zero byte ends the text right where it would stand.
    if (IsLineBreakCharacter(ch)) {
        added_ += u"\r\n";
    } else if (ch != u'\0') {
        added_ += ch;
    }
    ApplyCap();
}

void PaneModel::AppendLower(uint8_t value, LowerPaneMode mode, const PaneWindow& window) {
    switch (mode) {
        case LowerPaneMode::Hex:
            AppendHex(value, window);
            return;
        case LowerPaneMode::Ascii:
            AppendCharacter(value);
            return;
    }
}

void PaneModel::Clear() {
    shownCut_ = shown_.size();
    shownLengthCut_ = shownLength_;
    added_.clear();
    addedCut_ = 0;
}

PaneChange PaneModel::Change() const {
    PaneChange change{shownCut_, added_.substr(addedCut_)};
    std::erase(change.added, u'\r');
    return change;
}

size_t PaneModel::Length() const {
    return shownLength_ - shownLengthCut_ + added_.size() - addedCut_;
}

void PaneModel::ApplyWindow(size_t entryWidth, const PaneWindow& window) {
    if (!window.shiftData || window.groupSize < 1 || window.bufSize < 0) {
        return;
    }
    // The pane keeps no count of entries: whatever its text holds, typed text and entries of the
    // other mode included, counts in whole entry widths, and an incomplete entry at the end not.
    const auto entries = static_cast<int64_t>(Length() / entryWidth);
    const int64_t kept = window.bufSize;
    const int64_t group = window.groupSize;
    if (entries < kept + group) {
        return;
    }
    const int64_t groupsGone = (entries - kept) / group;
    CutFront(static_cast<size_t>(groupsGone * group) * entryWidth);
}

void PaneModel::ApplyCap() {
    if (Length() > kCapLength) {
        CutFront(kCapCut);
    }
}

// A cut that would end between CR and LF ends before the CR instead, and the line break stays
// whole: as if the rest, set as the pane's text, had made the lone LF a line break again.
void PaneModel::CutFront(size_t count) {
    const size_t shownLeft = shownLength_ - shownLengthCut_;
    CutShown(std::min(count, shownLeft));
    if (count <= shownLeft)
        return;
    size_t rest = count - shownLeft;
    if (addedCut_ + rest < added_.size() && added_[addedCut_ + rest] == u'\n')
        --rest;
    addedCut_ += rest;
    // The cut part goes once it is as long as the cap: a long batch costs no more than a short
    // one per byte, and the added text never grows far past what the pane can hold.
    if (addedCut_ >= kCapLength) {
        added_.erase(0, addedCut_);
        addedCut_ = 0;
    }
}

void PaneModel::CutShown(size_t count) {
    size_t length = 0;
    size_t at = shownCut_;
    while (length < count) {
        length += shown_[at] == u'\n' ? 2 : 1;
        ++at;
    }
    if (length > count) {
        --at;
        length -= 2;
    }
    shownCut_ = at;
    shownLengthCut_ += length;
}
