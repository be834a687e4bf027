#include "UntSearch.h"

#include <QShowEvent>
#include <QStyle>
#include <QTextBlock>

#include "ToolWindow.h"
#include "WindowPlacement.h"

TFrmSearch::TFrmSearch(QWidget* parent)
    : QWidget(parent, FixedFrameFlags(Qt::Window)), ui_(std::make_unique<Ui::FrmSearch>()) {
    ui_->setupUi(this);
    GiveStandardIconWhenShown(*ui_->BitBtn1, QStyle::SP_DialogCloseButton);
    ui_->Memo->installEventFilter(this);
    ui_->BitBtn1->installEventFilter(this);
}

TFrmSearch::~TFrmSearch() = default;

void TFrmSearch::AddLine(const QString& line) {
    // The document always holds a last block; it is empty exactly when the
    // text is empty or ends with a line break.
    const bool atLineStart = ui_->Memo->document()->lastBlock().text().isEmpty();
    AppendText(atLineStart ? line + u'\n' : u'\n' + line);
}

void TFrmSearch::AppendText(const QString& piece) {
    // Writing at the caret's place would follow wherever the user clicked;
    // the report always grows at its end, and the view follows it there.
    ui_->Memo->moveCursor(QTextCursor::End);
    ui_->Memo->insertPlainText(piece);
    ui_->Memo->ensureCursorVisible();
}

void TFrmSearch::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        PlaceByOuterRect(*this, [this](const QMargins& frame) {
            return CentredOnParent(*this, size().grownBy(frame));
        });
    }
}

bool TFrmSearch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->Memo && MemoKeyPress(*event))
        return true;
    if (watched == ui_->BitBtn1 && BitBtn1KeyPress(*event))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool TFrmSearch::MemoKeyPress(const QEvent& event) {
    return CloseOnEsc(*this, event);
}

bool TFrmSearch::BitBtn1KeyPress(const QEvent& event) {
    return CloseOnEsc(*this, event);
}
