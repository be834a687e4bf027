// The pane's scroll bar moves with nearly every batch: the row count changes as the text is cut
// at its front and added to at its end, and the view follows the newest entry. Mostly the
// slider ends where it was, to the pixel; the bar is then not drawn again (a style's scroll bar
// is among the dearer things a frame draws).
#pragma once

#include <QRect>
#include <QScrollBar>
#include <optional>

class PaneScrollBar : public QScrollBar {
public:
    explicit PaneScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

    // Makes several changes of range and value as one: the bar is drawn again if it looks
    // different after all of them, whatever it looked like between them.
    template <typename Changes>
    void ChangeAtOnce(Changes&& changes) {
        changingAtOnce_ = true;
        changes();
        changingAtOnce_ = false;
        UpdateIfLookChanged();
    }

protected:
    void sliderChange(SliderChange change) override;

private:
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };

    void UpdateIfLookChanged();

    std::optional<Look> drawn_;
    bool changingAtOnce_ = false;
};
