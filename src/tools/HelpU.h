#pragma once

#include <QWidget>
#include <memory>

#include "ui_HelpU.h"

// The command reference window: a fixed list of common command bytes and two
// longer examples in read-only fields. It does not block the console; closing
// it only hides it.
class THelpF : public QWidget {
public:
    explicit THelpF(QWidget* parent = nullptr);
    ~THelpF() override;

    const std::unique_ptr<Ui::HelpF> ui_;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool BitBtn1KeyPress(const QEvent& event);

    QSize formOuterSize_;
    bool shownBefore_ = false;
};
