#pragma once

#include <QWidget>
#include <memory>

#include "ui_UntSearch.h"

// The equipment search window: shows the search's running report without
// blocking the console. Closing it only hides it; a search that is still
// running goes on writing into the hidden report.
class TFrmSearch : public QWidget {
public:
    explicit TFrmSearch(QWidget* parent = nullptr);
    ~TFrmSearch() override;

    // Appends the line and a line break when the report is empty or ends with
    // a line break, else a line break and then the line; an empty line thus
    // always appends one line break.
    void AddLine(const QString& line);
    // Appends the piece at the very end of the report, without a line break.
    void AppendText(const QString& piece);

    const std::unique_ptr<Ui::FrmSearch> ui_;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool MemoKeyPress(const QEvent& event);
    bool BitBtn1KeyPress(const QEvent& event);
};
