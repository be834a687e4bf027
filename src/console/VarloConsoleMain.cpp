#include "VarloConsoleMain.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>
#include <algorithm>

#include "CommPorts.h"
#include "Cp1251.h"
#include "ErrorBox.h"
#include "HelpU.h"
#include "PaneView.h"
#include "ReceiveDisplay.h"
#include "SearchInWindow.h"
#include "SetU.h"
#include "Utf8Text.h"
#include "WindowPlacement.h"
#include "ui_VarloConsoleMain.h"

namespace {

constexpr int kMinimumOuterSize = 300;

struct StatusPanelLayout {
    int width;
    Qt::Alignment alignment;
};
constexpr StatusPanelLayout kStatusPanels[] = {
    {50, Qt::AlignLeft | Qt::AlignVCenter},    {50, Qt::AlignRight | Qt::AlignVCenter},
    {20, Qt::AlignHCenter | Qt::AlignVCenter}, {20, Qt::AlignHCenter | Qt::AlignVCenter},
    {50, Qt::AlignLeft | Qt::AlignVCenter},
};

// The X protocol places a window with 16-bit coordinates; a place edited into the settings file
// beyond them would overflow the window's edges.
int WindowCoordinate(int32_t stored) {
    return std::clamp<int32_t>(stored, INT16_MIN, INT16_MAX);
}

}  // namespace

TVarloForm::TVarloForm(ConsoleEnvironment environment, QWidget* parent)
    : QMainWindow(parent),
      environment_(std::move(environment)),
      ui_(new Ui::VarloForm),
      session_({environment_.paths.settingsFile, environment_.paths.logFile,
                environment_.paths.traceFile, [this] { return ui_->ChkBxLog->isChecked(); },
                environment_.makeDevice, [this] { return SetF->PortNames(); },
                environment_.endProgram, environment_.makeFrameClock},
               *this) {
    ui_->setupUi(this);
    receiveDisplay_ =
        std::make_unique<ReceiveDisplay>(*ui_->LDecTerminal, *ui_->LHexTerminal, session_.Log());
    // What goes out is what the engineer typed: no completion from the history.
    ui_->ETerminal->setCompleter(nullptr);
    CreateStatusBarPanels();
    ConnectHandlers();
    FormCreate();
}

TVarloForm::~TVarloForm() = default;

void TVarloForm::AttachTools(THelpF* helpF, TSetF* setF, TFrmSearch* frmSearch) {
    HelpF = helpF;
    SetF = setF;
    FrmSearch = frmSearch;
}

void TVarloForm::CreateStatusBarPanels() {
    ui_->StatusBar->setSizeGripEnabled(false);
    for (const StatusPanelLayout& layout : kStatusPanels) {
        auto* panel = new QLabel(ui_->StatusBar);
        panel->setFixedWidth(layout.width);
        panel->setAlignment(layout.alignment);
        ui_->StatusBar->addWidget(panel);
        statusPanels_.push_back(panel);
    }
}

void TVarloForm::ConnectHandlers() {
    auto bind = [this](auto* sender, auto signal, void (TVarloForm::*handler)()) {
        connect(sender, signal, this, [this, handler] { RunHandler([&] { (this->*handler)(); }); });
    };
    bind(ui_->BTerminal, &QPushButton::clicked, &TVarloForm::BTerminalClick);
    bind(ui_->N3, &QAction::triggered, &TVarloForm::BTerminalClick);
    bind(ui_->BtnClear, &QPushButton::clicked, &TVarloForm::BtnClearClick);
    bind(ui_->N4, &QAction::triggered, &TVarloForm::BtnClearClick);
    // Every change of the tick, whoever made it; the session's own showing of the stored
    // choice is blocked, and the session ignores a choice it already has.
    bind(ui_->NTrace, &QAction::toggled, &TVarloForm::NTraceClick);
    // Every change of the tick runs the box's action: a click, a key, an assistive technology's
    // toggle. Where the program ticks the box it runs the action itself, so that a failure
    // reaches the caller.
    bind(ui_->ChkBxPortOpen, &QCheckBox::toggled, &TVarloForm::ChkBxPortOpenClick);
    bind(ui_->N1, &QAction::triggered, &TVarloForm::N1Click);
    bind(ui_->N2, &QAction::triggered, &TVarloForm::N2Click);
    bind(ui_->NHelp, &QAction::triggered, &TVarloForm::NHelpClick);
    bind(ui_->NExit, &QAction::triggered, &TVarloForm::NExitClick);
    // Typed keys reach the combo box, which hands them to its line edit
    // directly; keys sent to the line edit itself pass its own filter.
    ui_->ETerminal->installEventFilter(this);
    ui_->ETerminal->lineEdit()->installEventFilter(this);
}

// The session made the reader thread, which runs from the start-up on.
void TVarloForm::FormCreate() {
    ui_->ETerminal->setFocus();
}

QRect TVarloForm::OuterGeometry() const {
    return OuterRect(*this);
}

QSize TVarloForm::LargestOuterSize() const {
    // As Windows keeps a window within its largest tracking size, the desktop's: a size edited
    // into the settings file must not ask for a window whose image no memory can hold.
    return screen()->virtualSize().expandedTo({kMinimumOuterSize, kMinimumOuterSize});
}

void TVarloForm::SetOuterSize(int width, int height) {
    const QSize largest = LargestOuterSize();
    ::SetOuterSize(*this, std::clamp(width, 0, largest.width()),
                   std::clamp(height, 0, largest.height()));
    FormResize();
}

void TVarloForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    RunHandler([this] { FormShow(); });
}

void TVarloForm::FormShow() {
    session_.Start();
}

void TVarloForm::RestoreGeometry(QPoint storedPlace, QSize storedSize) {
    // The stored place and size, as the resize rule and the desktop let them be, make the outer
    // rectangle the window is shown at, frame included.
    const QSize largest = LargestOuterSize();
    const QRect outer(WindowCoordinate(storedPlace.x()), WindowCoordinate(storedPlace.y()),
                      std::clamp(storedSize.width(), kMinimumOuterSize, largest.width()),
                      std::clamp(storedSize.height(), kMinimumOuterSize, largest.height()));
    PlaceByOuterRect(*this, [outer](const QMargins&) { return outer; });
}

void TVarloForm::ShowPort(const TCommPort& port) {
    statusPanels_[0]->setText(Qt8(port.GetPortName()));
    statusPanels_[1]->setText(QString::number(port.GetBaudRate()));
    statusPanels_[2]->setText(Qt8(Cp1251ToUtf8(std::string(1, port.GetParity()))));
    statusPanels_[3]->setText(QString::number(port.GetDataBits()));
}

void TVarloForm::ShowHistory(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries)
        ui_->ETerminal->addItem(Qt8(entry));
    // Adding the first entry made it current; the command line starts empty.
    ui_->ETerminal->setCurrentIndex(-1);
    ui_->ETerminal->setEditText(QString());
}

void TVarloForm::ShowTracing(bool on) {
    const QSignalBlocker blocker(ui_->NTrace);
    ui_->NTrace->setChecked(on);
}

void TVarloForm::NTraceClick() {
    session_.SetTracing(ui_->NTrace->isChecked());
}

std::vector<std::string> TVarloForm::History() const {
    std::vector<std::string> entries;
    for (int i = 0; i < ui_->ETerminal->count(); ++i)
        entries.push_back(Utf8(ui_->ETerminal->itemText(i)));
    return entries;
}

void TVarloForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TVarloForm::FormResize() {
    QSize outer = OuterGeometry().size();
    if (outer.width() < kMinimumOuterSize || outer.height() < kMinimumOuterSize) {
        SetOuterSize(std::max(outer.width(), kMinimumOuterSize),
                     std::max(outer.height(), kMinimumOuterSize));
        outer = OuterGeometry().size();
    }
    const int w = outer.width();
    const int h = outer.height();
    Ui::VarloForm& f = *ui_;
    const int paneHeight = (h - 160) / 2;
    const int decTop = f.LDecTerminal->y();
    f.LDecTerminal->setGeometry(f.LDecTerminal->x(), decTop, w - 30, paneHeight);
    const int groupTop = decTop + paneHeight + 5;
    f.RdGrpTypeOutput->move(f.RdGrpTypeOutput->x(), groupTop);
    f.ChkBxLog->move(f.ChkBxLog->x(), groupTop + 5);
    f.ChkBxPortOpen->move(f.ChkBxPortOpen->x(), groupTop + 5);
    f.LHexTerminal->setGeometry(f.LHexTerminal->x(), decTop + paneHeight + 40, w - 30, paneHeight);
    f.BtnClear->move(w - 80, f.BtnClear->y());
    f.BTerminal->move(w - 160, f.BTerminal->y());
    f.ETerminal->resize(w - 180, f.ETerminal->height());
}

// Every close goes through the session, which runs the close sequence once, ends the program and
// lets the window go; a close it refuses or defers leaves the console open.
void TVarloForm::closeEvent(QCloseEvent* event) {
    event->setAccepted(session_.Close());
}

// The session's end hides the window for good. During the first show, whose error box ran a
// nested loop, Qt would still put the window on the screen once the show event returns.
void TVarloForm::SessionEnded() {
    hide();
    setAttribute(Qt::WA_DontShowOnScreen);
}

// The console closes 300 ms after the command is chosen. The reader is not asked to stop first:
// the close sequence waits until it has left the port, and a close that the settings file refuses
// must leave it running.
void TVarloForm::NExitClick() {
    QThread::msleep(300);
    close();
}

void TVarloForm::NHelpClick() {
    HelpF->show();
    HelpF->raise();
    HelpF->activateWindow();
}

void TVarloForm::TickPortOpen() {
    if (ui_->ChkBxPortOpen->isChecked())
        return;
    {
        const QSignalBlocker blocker(ui_->ChkBxPortOpen);
        ui_->ChkBxPortOpen->setChecked(true);
    }
    ChkBxPortOpenClick();
}

void TVarloForm::ChkBxPortOpenClick() {
    session_.SwitchPort(ui_->ChkBxPortOpen->isChecked());
}

bool TVarloForm::eventFilter(QObject* watched, QEvent* event) {
    const bool commandLine = watched == ui_->ETerminal || watched == ui_->ETerminal->lineEdit();
    if (commandLine && event->type() == QEvent::KeyPress) {
        bool consumed = false;
        RunHandler([&] { ETerminalKeyPress(static_cast<QKeyEvent*>(event), consumed); });
        return consumed;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TVarloForm::ETerminalKeyPress(QKeyEvent* event, bool& consumed) {
    const QString typed = event->text();
    if (typed == u" " || typed == u".") {
        ui_->ETerminal->lineEdit()->insert(QStringLiteral(","));
        consumed = true;
        return;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    // The combo box's own Enter handling would replace the line with a history
    // entry that matches it regardless of case; the send has done all Enter means.
    consumed = true;
    QComboBox& line = *ui_->ETerminal;
    const QString text = line.currentText();
    bool known = false;
    for (int i = 0; i < line.count() && !known; ++i)
        known = line.itemText(i) == text;
    if (!known) {
        const QSignalBlocker blocker(line);
        line.addItem(text);
        line.setEditText(text);
    }
    BTerminalClick();
}

void TVarloForm::BTerminalClick() {
    TickPortOpen();
    if (!session_.Send(Utf8(ui_->ETerminal->currentText())))
        return;
    if (Display().clearData)
        ClearPanes();
    ui_->ETerminal->lineEdit()->selectAll();
}

void TVarloForm::BtnClearClick() {
    ClearPanes();
}

void TVarloForm::ClearPanes() {
    receiveDisplay_->Clear();
}

// A record that cannot be logged costs these bytes their lower-pane entries; the failure itself is
// the reader's to drop.
void TVarloForm::ShowBytes(const std::vector<uint8_t>& bytes) {
    receiveDisplay_->Show(bytes, ShiftingWindow(), LowerMode());
}

LowerPaneMode TVarloForm::LowerMode() const {
    const std::pair<const QRadioButton*, LowerPaneMode> modes[] = {
        {ui_->RdGrpTypeOutputHex, LowerPaneMode::Hex},
        {ui_->RdGrpTypeOutputAscii, LowerPaneMode::Ascii},
    };
    for (const auto& [button, mode] : modes) {
        if (button->isChecked())
            return mode;
    }
    return LowerPaneMode::Hex;
}

PaneWindow TVarloForm::ShiftingWindow() const {
    const DisplaySettings& display = Display();
    return PaneWindow{display.shiftData, display.bufSize, display.groupSize};
}

void TVarloForm::N1Click() {
    if (session_.PortInUse())
        return;
    const ConsoleSession::PortUse portUse(session_);
    const SettingsChoice shown = session_.ShownSettings();
    SetF->SetSettings(shown, session_.HasPort());
    const int outcome = SetF->exec();
    // A close during the dialog cancelled it; it runs once this handler lets the port go.
    if (session_.ClosePending())
        return;
    if (outcome == QDialog::Accepted)
        ApplySettingsDialog(shown);
}

// The display settings are the console's as soon as they are read, even when a field after them
// then fails; the port and the file change only once all has been read.
void TVarloForm::ApplySettingsDialog(const SettingsChoice& shown) {
    SettingsChoice chosen;
    chosen.display = shown.display;
    try {
        SetF->ReadSettings(chosen);
    } catch (...) {
        session_.ApplyDisplaySettings(chosen.display);
        throw;
    }
    session_.ApplySettings(chosen);
}

void TVarloForm::N2Click() {
    if (session_.PortInUse())
        return;
    // The probes are logged as sends: the replies that came before them are logged first.
    session_.ShowEverythingReceived();
    const ConsoleSession::PortUse portUse(session_);
    SetSearchRunning(true);
    try {
        // A close during the search stops it; the close follows once the port is given back.
        RunSearchInWindow(
            *FrmSearch, *SetF, session_.Port(),
            [this](const uint8_t* bytes, size_t count) { session_.Log().Sent(bytes, count); },
            [this] { return session_.ClosePending(); });
    } catch (...) {
        SetSearchRunning(false);
        throw;
    }
    SetSearchRunning(false);
}

// While the search runs the console handles its messages, but nothing else may
// use the port: sending, the port switch, the settings dialog and a second
// search are disabled, and closing waits for the search to end.
void TVarloForm::SetSearchRunning(bool running) {
    if (running)
        focusBeforeSearch_ = focusWidget();
    EnableSearchBlockedControls(!running);
    // Disabling the command line moved the focus on to another control. It comes back when the
    // search ends, so that what the engineer types next reaches the command line again.
    if (!running && focusBeforeSearch_)
        focusBeforeSearch_->setFocus();
}

void TVarloForm::EnableSearchBlockedControls(bool enabled) {
    for (QWidget* control :
         {static_cast<QWidget*>(ui_->ETerminal), static_cast<QWidget*>(ui_->BTerminal),
          static_cast<QWidget*>(ui_->ChkBxPortOpen)}) {
        control->setEnabled(enabled);
    }
    for (QAction* command : {ui_->N1, ui_->N2, ui_->N3, ui_->NExit})
        command->setEnabled(enabled);
}
