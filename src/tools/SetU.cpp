#include "SetU.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QStyle>
#include <algorithm>
#include <cstring>

#include "Exception.h"
#include "IntConv.h"
#include "ParityLetters.h"
#include "ToolWindow.h"
#include "Utf8Text.h"
#include "WindowPlacement.h"

namespace {

// The list box compares port names character by character, so "COM10" sorts
// before "COM2".
bool PortNameLess(const QString& a, const QString& b) {
    return a.toUtf8() < b.toUtf8();
}

bool IsDigitText(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The size edits take typed digits only. Keys that type nothing (arrows,
// Home, Delete) edit as usual, and backspace, Enter, Esc and Tab keep their
// work: deleting, the OK and cancel buttons, moving the focus.
bool IsRefusedInSizeEdit(const QEvent& event) {
    if (event.type() != QEvent::KeyPress)
        return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    switch (key.key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return false;
        default:
            return !IsDigitText(key.text());
    }
}

// The parity box lists its entries in the order of the parity letters; a box with no entry
// selected reads as its first letter.
char ParityLetter(int index) {
    return kParityLetters[std::clamp(index, 0, static_cast<int>(kParityCount) - 1)];
}

int32_t IntegerOf(const QString& text) {
    return StrToInt(Utf8(text));
}

// The size edits take at most this many typed characters. Qt's own limit also cuts a text that
// the program sets, so the limit follows the text: a longer value shown whole raises it to its
// length, and it comes back down as the engineer deletes.
constexpr int kSizeTypingLimit = 4;

void SetMaxLengthKeepingCursor(QLineEdit& edit, int maxLength) {
    if (edit.maxLength() == maxLength)
        return;
    // Setting the limit sets the text again, which moves the cursor to its end.
    const int cursor = edit.cursorPosition();
    edit.setMaxLength(maxLength);
    edit.setCursorPosition(cursor);
}

void LimitTypingOnly(QLineEdit& edit) {
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, [&edit](const QString& text) {
        SetMaxLengthKeepingCursor(edit, std::max(kSizeTypingLimit, static_cast<int>(text.size())));
    });
}

void SetWholeText(QLineEdit& edit, const QString& text) {
    SetMaxLengthKeepingCursor(edit, std::max(kSizeTypingLimit, static_cast<int>(text.size())));
    edit.setText(text);
}

}  // namespace

TSetF::TSetF(PortSource installedPorts, FailureHandler fillFailure, QWidget* parent)
    : QDialog(parent, FixedFrameFlags(Qt::Dialog)),
      ui_(std::make_unique<Ui::SetF>()),
      installedPorts_(std::move(installedPorts)),
      fillFailure_(std::move(fillFailure)) {
    ui_->setupUi(this);
    GiveStandardIconWhenShown(*ui_->BitBtn1, QStyle::SP_DialogOkButton);
    GiveStandardIconWhenShown(*ui_->BitBtn2, QStyle::SP_DialogCancelButton);
    // What the engineer types into the speed box is the speed: no completion from its entries.
    ui_->BaudGroup->setCompleter(nullptr);
    for (QLineEdit* edit : {ui_->EdtBufSize, ui_->EdtGroupSize}) {
        edit->installEventFilter(this);
        LimitTypingOnly(*edit);
    }
    FormCreate();
}

TSetF::~TSetF() = default;

void TSetF::FormCreate() {
    FillPortListReporting();
}

void TSetF::FormShow() {
    FillPortListReporting();
}

void TSetF::SetSizeTexts(const QString& bufSize, const QString& groupSize) {
    SetWholeText(*ui_->EdtBufSize, bufSize);
    SetWholeText(*ui_->EdtGroupSize, groupSize);
}

void TSetF::SetSettings(const Settings& settings, bool withPort) {
    ui_->RdGrpParity->setCurrentIndex(ParityIndex(settings.line.parity));
    SetSizeTexts(QString::number(settings.display.bufSize),
                 QString::number(settings.display.groupSize));
    ui_->ChkBxShiftData->setChecked(settings.display.shiftData);
    ui_->ChkBxClear->setChecked(settings.display.clearData);
    if (!withPort)
        return;
    ui_->BaudGroup->setEditText(QString::number(settings.line.baudRate));
    ui_->EdtQntBitData->setCurrentIndex(settings.line.dataBits == 7 ? 0 : 1);
    ui_->CmBxStopBits->setCurrentIndex(settings.line.stopBits);
    QComboBox& ports = *ui_->ComGroup;
    const QString name = QString::fromUtf8(settings.portName);
    portShown_ = name;
    ports.setCurrentIndex(ports.count() > 0 ? 0 : -1);
    for (int i = 0; i < ports.count(); ++i) {
        if (ports.itemText(i) == name)
            ports.setCurrentIndex(i);
    }
}

void TSetF::ReadSettings(Settings& settings) const {
    settings.display.bufSize = IntegerOf(ui_->EdtBufSize->text());
    settings.display.groupSize = IntegerOf(ui_->EdtGroupSize->text());
    settings.display.shiftData = ui_->ChkBxShiftData->isChecked();
    settings.display.clearData = ui_->ChkBxClear->isChecked();
    settings.line.baudRate = IntegerOf(ui_->BaudGroup->currentText());
    settings.line.dataBits = IntegerOf(ui_->EdtQntBitData->currentText());
    settings.line.stopBits = ui_->CmBxStopBits->currentIndex();
    settings.line.parity = ParityLetter(ui_->RdGrpParity->currentIndex());
    const QComboBox& ports = *ui_->ComGroup;
    settings.portName = ports.currentIndex() >= 0 ? Utf8(ports.currentText()) : std::string();
}

std::vector<std::string> TSetF::PortNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < ui_->ComGroup->count(); ++i)
        names.push_back(Utf8(ui_->ComGroup->itemText(i)));
    return names;
}

void TSetF::FillPortList() {
    QComboBox& box = *ui_->ComGroup;
    const int rememberedIndex = box.currentIndex();
    const QString rememberedName = box.currentText();
    box.clear();
    const InstalledPortList ports = installedPorts_();
    for (const std::string& name : ports.names)
        AddPort(QString::fromStdString(name));
    if (ports.error) {
        DescribePorts();
        box.setCurrentIndex(-1);
        throw Exception(*ports.error);
    }
    SwitchPortSortingOn();
    DescribePorts();
    // The port selected before is found by its name when the list still holds it: ports that
    // vanished or appeared in front of it must not shift the choice to another port. With none
    // selected, as when the list was empty as the console's port was shown, that port is looked
    // for: an adapter plugged in since then shows as the port the console uses.
    const QString wanted = rememberedIndex >= 0 ? rememberedName : portShown_;
    const int byName = wanted.isEmpty() ? -1 : box.findText(wanted);
    if (byName >= 0) {
        box.setCurrentIndex(byName);
        return;
    }
    box.setCurrentIndex(rememberedIndex < box.count() ? rememberedIndex : -1);
}

// The dialog goes on with what the fill found; the failure goes to the handler.
void TSetF::FillPortListReporting() {
    try {
        FillPortList();
    } catch (...) {
        if (!fillFailure_)
            throw;
        fillFailure_(std::current_exception());
    }
}

void TSetF::AddPort(const QString& name) {
    QComboBox& box = *ui_->ComGroup;
    int at = box.count();
    if (portsSorted_) {
        // After the last equal entry, so equal names keep the order they came in.
        at = 0;
        while (at < box.count() && !PortNameLess(name, box.itemText(at)))
            ++at;
    }
    box.insertItem(at, name);
}

void TSetF::SwitchPortSortingOn() {
    if (portsSorted_)
        return;
    QComboBox& box = *ui_->ComGroup;
    QStringList names;
    for (int i = 0; i < box.count(); ++i)
        names.append(box.itemText(i));
    std::stable_sort(names.begin(), names.end(), PortNameLess);
    box.clear();
    box.addItems(names);
    portsSorted_ = true;
}

void TSetF::DescribePorts() {
    if (!describePort_)
        return;
    QComboBox& box = *ui_->ComGroup;
    for (int i = 0; i < box.count(); ++i) {
        const QString description = describePort_(box.itemText(i));
        box.setItemData(i, description, Qt::ToolTipRole);
        box.setItemData(i, description, Qt::AccessibleDescriptionRole);
    }
}

void TSetF::SetPortDescription(PortDescription describe) {
    describePort_ = std::move(describe);
    DescribePorts();
}

void TSetF::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    PlaceByOuterRect(*this, [this](const QMargins& frame) {
        return CentredOnScreen(*this, size().grownBy(frame));
    });
    FormShow();
}

bool TSetF::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->EdtBufSize && EdtBufSizeKeyPress(*event))
        return true;
    if (watched == ui_->EdtGroupSize && EdtGroupSizeKeyPress(*event))
        return true;
    return QDialog::eventFilter(watched, event);
}

bool TSetF::EdtBufSizeKeyPress(const QEvent& event) {
    return IsRefusedInSizeEdit(event);
}

bool TSetF::EdtGroupSizeKeyPress(const QEvent& event) {
    return IsRefusedInSizeEdit(event);
}
