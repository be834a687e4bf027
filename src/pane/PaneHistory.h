// The engineer's edits of a receive pane, to undo and redo them as a text editor does. A run of
// typed characters is one step, and so is a run of characters deleted one at a time; every other
// edit (a paste, a line break, a deleted selection) is a step of its own. Received text is no
// edit: it cuts the pane's front and adds to its end, and the steps move with the text they
// touch. A step whose text was cut away is forgotten, with every step before it.
#pragma once

#include <QString>
#include <optional>
#include <vector>

class PaneHistory {
public:
    // How an edit may join the step before it.
    enum class Join { Never, Typing, Deleting };

    // `removed` at `position` was replaced by `inserted`.
    struct Step {
        int position = 0;
        QString removed;
        QString inserted;
        Join join = Join::Never;
    };

    // Records an edit; steps that were undone can no longer be redone.
    void Record(const Step& edit);
    // The text lost its first `count` characters.
    void Cut(int count);
    void Clear();

    bool CanUndo() const { return done_ > 0; }
    bool CanRedo() const { return done_ < steps_.size(); }
    // The step to take back or to make again; the caller applies it to the text.
    std::optional<Step> Undo();
    std::optional<Step> Redo();

private:
    bool JoinLast(const Step& edit);

    std::vector<Step> steps_;
    size_t done_ = 0;  // the steps before this index are in the text, the others were undone
};
