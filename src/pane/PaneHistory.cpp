#include "PaneHistory.h"

namespace {

bool HasLineBreak(const QString& text) {
    return text.contains(u'\n');
}

}  // namespace

void PaneHistory::Record(const Step& edit) {
    steps_.resize(done_);
    if (!JoinLast(edit))
        steps_.push_back(edit);
    done_ = steps_.size();
}

// Typing (where nothing is selected) continues a step whose inserted text ends where it types,
// unless that text ends a line; a deleted character joins a run of deleted characters next to it
// (Delete deletes at the same place, Backspace just before it). A line break is a step of its own
// either way.
bool PaneHistory::JoinLast(const Step& edit) {
    if (steps_.empty() || edit.join == Join::Never)
        return false;
    Step& last = steps_.back();
    if (edit.join == Join::Typing) {
        if (!edit.removed.isEmpty() || last.inserted.isEmpty() || last.inserted.endsWith(u'\n') ||
            last.position + last.inserted.size() != edit.position)
            return false;
        last.inserted += edit.inserted;
        return true;
    }
    if (last.join != Join::Deleting || HasLineBreak(last.removed) || HasLineBreak(edit.removed))
        return false;
    if (edit.position == last.position) {
        last.removed += edit.removed;
        return true;
    }
    if (edit.position + edit.removed.size() == last.position) {
        last.removed.prepend(edit.removed);
        last.position = edit.position;
        return true;
    }
    return false;
}

void PaneHistory::Cut(int count) {
    if (count <= 0 || steps_.empty())
        return;
    // A step that begins in the cut text is gone, and so are the steps done before it and
    // those that were undone after it: each of them relies on it.
    const auto reached = [&](size_t i) { return steps_[i].position < count; };
    size_t keepFrom = 0;
    for (size_t i = 0; i < done_; ++i) {
        if (reached(i))
            keepFrom = i + 1;
    }
    size_t keepTo = done_;
    while (keepTo < steps_.size() && !reached(keepTo))
        ++keepTo;
    steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(keepTo), steps_.end());
    steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    done_ -= keepFrom;
    for (Step& step : steps_)
        step.position -= count;
}

void PaneHistory::Clear() {
    steps_.clear();
    done_ = 0;
}

std::optional<PaneHistory::Step> PaneHistory::Undo() {
    if (!CanUndo())
        return std::nullopt;
    return steps_[--done_];
}

std::optional<PaneHistory::Step> PaneHistory::Redo() {
    if (!CanRedo())
        return std::nullopt;
    return steps_[done_++];
}
