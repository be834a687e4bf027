#include "VarloConsoleMain.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <algorithm>

#include "CommPorts.h"
#include "CommaText.h"
#include "Cp1251.h"
#include "ErrorBox.h"
#include "HelpU.h"
#include "IniFile.h"
#include "IntConv.h"
#include "PaneView.h"
#include "ReadThread.h"
#include "ReceiveDisplay.h"
#include "SearchInWindow.h"
#include "SetU.h"
#include "WindowPlacement.h"
#include "ui_VarloConsoleMain.h"

namespace {

constexpr int kMinimumOuterSize = 300;
constexpr uint32_t kReaderTimeoutMs = 10;
// Bytes taken from the driver in one turn; more wait for the next turn.
constexpr int32_t kMaxBatch = 65536;
const char* const kNoValue = "No Value";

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

// Runs a group of settings writes as one update: the file is written once,
// whole, when the group ends.
template <class Writes>
void WriteInOneUpdate(TIniFile& file, Writes&& writes) {
    file.BeginUpdate();
    try {
        writes();
    } catch (...) {
        file.EndUpdate();
        throw;
    }
    file.EndUpdate();
}

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The port takes the first 255 characters of a longer name.
std::string PortNameText(const std::string& name) {
    return Utf8(QString::fromUtf8(name).left(255));
}

QString Qt8(const std::string& text) {
    return QString::fromUtf8(text);
}

}  // namespace

TVarloForm::TVarloForm(ConsoleEnvironment environment, QWidget* parent)
    : QMainWindow(parent),
      environment_(std::move(environment)),
      ui_(new Ui::VarloForm),
      trafficLog_(environment_.paths.logFile, [this] { return ui_->ChkBxLog->isChecked(); }) {
    settings_.display = DisplaySettings{0, 0, false, false};
    settings_.readTimeOut = 0;
    ui_->setupUi(this);
    receiveDisplay_ =
        std::make_unique<ReceiveDisplay>(*ui_->LDecTerminal, *ui_->LHexTerminal, trafficLog_);
    // What goes out is what the engineer typed: no completion from the history.
    ui_->ETerminal->setCompleter(nullptr);
    CreateStatusBarPanels();
    ConnectHandlers();
    FormCreate();
}

TVarloForm::~TVarloForm() {
    ReadThread->requestInterruption();
    handOver_.Cancel();
    ReadThread->wait();
    std::lock_guard lock(portOwner_);
    CommPort.reset();
}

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

void TVarloForm::FormCreate() {
    ReadThread = std::make_unique<TReadThread>(*this);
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
    IniFile = std::make_unique<TIniFile>(environment_.paths.settingsFile);
    RestoreGeometry();

    {
        std::lock_guard lock(portOwner_);
        CommPort = std::make_unique<TCommPort>(environment_.makeDevice());
    }
    // The reader runs whenever the console runs, so a port that the engineer chooses after a
    // start-up that ended early still shows its replies.
    ReadThread->start();

    // A refused port or parity ends the start-up, but only after the display settings and the
    // history have been read: the settings dialog and the close sequence work on real values.
    std::exception_ptr portFailure;
    try {
        ChooseStoredPort();
        ApplyStoredLineSettings();
        ShowPortInStatusBar();
    } catch (...) {
        portFailure = std::current_exception();
    }
    ReadDisplaySettings();
    ReadHistory();
    if (portFailure)
        std::rethrow_exception(portFailure);

    SetReading(true);
    TickPortOpen();
    CommPort->Open();
}

void TVarloForm::RestoreGeometry() {
    // The stored place and size, as the resize rule and the desktop let them be, make the outer
    // rectangle the window is shown at, frame included.
    const int top = WindowCoordinate(IniFile->ReadInteger("Form", "Top", 0));
    const int left = WindowCoordinate(IniFile->ReadInteger("Form", "Left", 0));
    const QSize largest = LargestOuterSize();
    const int width = std::clamp<int32_t>(IniFile->ReadInteger("Form", "Width", 0),
                                          kMinimumOuterSize, largest.width());
    const int height = std::clamp<int32_t>(IniFile->ReadInteger("Form", "Height", 0),
                                           kMinimumOuterSize, largest.height());
    const QRect stored(left, top, width, height);
    PlaceByOuterRect(*this, [stored](const QMargins&) { return stored; });
}

void TVarloForm::ChooseStoredPort() {
    CommPort->SetPortName(PortNameText(LoadPortName(*IniFile)));
    const std::vector<std::string> ports = SetF->PortNames();
    if (std::find(ports.begin(), ports.end(), CommPort->GetPortName()) != ports.end())
        return;
    // With no port installed there is none to fall back on; the refusal names the stored one.
    if (ports.empty())
        RaisePortNotSupported(CommPort->GetPortName());
    CommPort->SetPortName(PortNameText(ports.front()));
}

void TVarloForm::ApplyStoredLineSettings() {
    ApplyLineSettings(LoadLineSettings(*IniFile));
}

void TVarloForm::ReadDisplaySettings() {
    LoadDisplaySettings(*IniFile, settings_);
    CommPort->SetReadTimeout(static_cast<uint32_t>(settings_.readTimeOut));
}

void TVarloForm::ShowPortInStatusBar() {
    statusPanels_[0]->setText(Qt8(CommPort->GetPortName()));
    statusPanels_[1]->setText(QString::number(CommPort->GetBaudRate()));
    statusPanels_[2]->setText(Qt8(Cp1251ToUtf8(std::string(1, CommPort->GetParity()))));
    statusPanels_[3]->setText(QString::number(CommPort->GetDataBits()));
}

void TVarloForm::ReadHistory() {
    for (int n = 0;; ++n) {
        const std::string entry =
            IniFile->ReadString("ETerminal", "Item" + std::to_string(n), kNoValue);
        if (entry == kNoValue)
            break;
        ui_->ETerminal->addItem(Qt8(entry));
    }
    // Adding the first entry made it current; the command line starts empty.
    ui_->ETerminal->setCurrentIndex(-1);
    ui_->ETerminal->setEditText(QString());
    historyLoaded_ = true;
}

void TVarloForm::WriteHistory() {
    WriteInOneUpdate(*IniFile, [this] {
        for (int i = 0; i < ui_->ETerminal->count(); ++i) {
            IniFile->WriteString("ETerminal", "Item" + std::to_string(i),
                                 Utf8(ui_->ETerminal->itemText(i)));
        }
    });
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

void TVarloForm::closeEvent(QCloseEvent* event) {
    // The search and the settings dialog hold the port and the settings file on the stack of a
    // nested event loop, in which a close request (the end of the session) can arrive. The close
    // is done when they have returned; the dialog is cancelled for it, the search runs out.
    if (searching_ || settingsDialogOpen_) {
        closePending_ = true;
        if (settingsDialogOpen_)
            SetF->reject();
        event->ignore();
        return;
    }
    bool closed = false;
    if (closeRefused_) {
        // The settings file refused the last close; this one leaves without writing, or a file
        // that can no longer be written would keep the console open for good.
        CloseWithoutWriting();
        closed = true;
    } else {
        RunHandler([&] {
            try {
                FormClose();
                closed = true;
            } catch (...) {
                // Known before the error box runs its own event loop, in which the next close
                // request can already arrive.
                closeRefused_ = true;
                throw;
            }
        });
    }
    if (!closed) {
        event->ignore();
        return;
    }
    event->accept();
    // The console is the main window: closing it ends the program whatever
    // tool window is still open.
    QCoreApplication::quit();
}

void TVarloForm::FormClose() {
    if (!IniFile)
        return;  // the start-up sequence never ran, or closing ran before
    const QRect outer = OuterGeometry();
    WriteInOneUpdate(*IniFile, [this, &outer] {
        IniFile->WriteInteger("Form", "Top", outer.top());
        IniFile->WriteInteger("Form", "Left", outer.left());
        IniFile->WriteInteger("Form", "Width", outer.width());
        IniFile->WriteInteger("Form", "Height", outer.height());
    });

    StopReaderAndFreePort();

    // A history that was never read would overwrite the stored one with this run's entries only.
    if (historyLoaded_)
        WriteHistory();
    IniFile.reset();
}

void TVarloForm::CloseWithoutWriting() {
    StopReaderAndFreePort();
    IniFile.reset();
}

void TVarloForm::StopReaderAndFreePort() {
    ReadThread->requestInterruption();
    handOver_.Cancel();
    {
        std::lock_guard lock(portOwner_);
        if (CommPort)
            CommPort->Close();
        CommPort.reset();
    }
    ReadThread->wait();
}

void TVarloForm::NExitClick() {
    ReadThread->requestInterruption();
    QThread::msleep(300);
    close();
}

void TVarloForm::NHelpClick() {
    HelpF->show();
    HelpF->raise();
    HelpF->activateWindow();
}

void TVarloForm::SetReading(bool on) {
    if (on) {
        FReading = true;
        return;
    }
    // Taking the owner lock waits for a read in progress, so the port is ours afterwards.
    std::lock_guard lock(portOwner_);
    FReading = false;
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
    if (!CommPort)
        return;
    if (ui_->ChkBxPortOpen->isChecked()) {
        CommPort->Open();
        SetReading(true);
    } else {
        SetReading(false);
        CommPort->Close();
    }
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
    if (!CommPort)
        return;
    CommPort->Open();
    std::vector<uint8_t> command;
    for (const std::string& item : SplitCommaText(Utf8(ui_->ETerminal->currentText()))) {
        command.push_back(static_cast<uint8_t>(StrToInt(item)));
    }
    CommPort->Write(command.data(), static_cast<int32_t>(command.size()));
    trafficLog_.Sent(command.data(), command.size());
    if (settings_.display.clearData)
        ClearPanes();
    ui_->ETerminal->lineEdit()->selectAll();
}

void TVarloForm::BtnClearClick() {
    ClearPanes();
}

void TVarloForm::ClearPanes() {
    receiveDisplay_->Clear();
}

std::vector<uint8_t> TVarloForm::ReadBatch() {
    std::lock_guard lock(portOwner_);
    if (!FReading || !CommPort)
        return {};
    std::vector<uint8_t> batch(1);
    if (!CommPort->ReadWithTimeout(batch.data(), 1, kReaderTimeoutMs, true))
        return {};
    const int32_t waiting = std::min(CommPort->BytesWaiting(), kMaxBatch - 1);
    if (waiting > 0) {
        batch.resize(1 + static_cast<size_t>(waiting));
        // The bytes are already in the driver's queue, so this read returns at once.
        if (!CommPort->ReadWithTimeout(batch.data() + 1, waiting, kReaderTimeoutMs, true)) {
            batch.resize(1);
        }
    }
    return batch;
}

void TVarloForm::HandOverBatch(std::vector<uint8_t> batch) {
    handOver_.Run([this, batch = std::move(batch)] { ShowBytes(batch); });
}

// A record that cannot be logged costs these bytes their lower-pane entries; the failure itself is
// the reader's to drop.
void TVarloForm::ShowBytes(const std::vector<uint8_t>& bytes) {
    receiveDisplay_->Show(bytes, Window(), !ui_->RdGrpTypeOutputAscii->isChecked());
}

PaneWindow TVarloForm::Window() const {
    const DisplaySettings& display = settings_.display;
    return PaneWindow{display.shiftData, display.bufSize, display.groupSize};
}

namespace {

// Switches reading off for a handler that uses the port itself, and back to what it was however
// the handler ends: reading that the port box had switched off stays off, so the reader never
// opens a port that the box shows closed.
class ReadingGuard {
public:
    explicit ReadingGuard(TVarloForm& form) : form_(form), wasReading_(form.Reading()) {
        form_.SetReading(false);
    }
    ~ReadingGuard() { form_.SetReading(wasReading_); }
    ReadingGuard(const ReadingGuard&) = delete;
    ReadingGuard& operator=(const ReadingGuard&) = delete;

private:
    TVarloForm& form_;
    const bool wasReading_;
};

}  // namespace

void TVarloForm::N1Click() {
    if (searching_)
        return;
    const ReadingGuard reading(*this);
    const std::string previousPortName = CommPort ? CommPort->GetPortName() : std::string();
    PrefillSettingsDialog();
    settingsDialogOpen_ = true;
    const int outcome = SetF->exec();
    settingsDialogOpen_ = false;
    if (CloseAskedForMeanwhile())
        return;
    if (outcome == QDialog::Accepted)
        ApplySettingsDialog(previousPortName);
}

bool TVarloForm::CloseAskedForMeanwhile() {
    if (!closePending_)
        return false;
    // Done once: should it fail, a later search or dialog must not repeat it unasked.
    closePending_ = false;
    close();
    return true;
}

void TVarloForm::PrefillSettingsDialog() {
    TSetF::Settings shown;
    shown.display = settings_.display;
    if (CommPort) {
        shown.portName = CommPort->GetPortName();
        shown.line = CurrentLineSettings();
    }
    SetF->SetSettings(shown, CommPort != nullptr);
}

// The display settings are the console's as soon as they are read, even when a field after them
// then fails; the port and the file change only once all has been read.
void TVarloForm::ApplySettingsDialog(const std::string& previousPortName) {
    TSetF::Settings chosen;
    chosen.display = settings_.display;
    try {
        SetF->ReadSettings(chosen);
    } catch (...) {
        settings_.display = chosen.display;
        throw;
    }
    settings_.display = chosen.display;

    if (CommPort && chosen.line != CurrentLineSettings()) {
        CommPort->Close();
        ApplyLineSettings(chosen.line);
        StoreLineSettings(*IniFile, chosen.line);
        CommPort->Open();
    }

    StorePortName(*IniFile, chosen.portName);
    if (CommPort && chosen.portName != previousPortName) {
        CommPort->Close();
        CommPort->SetPortName(chosen.portName);
        ApplyLineSettings(chosen.line);
        CommPort->Open();
    }

    if (CommPort)
        ShowPortInStatusBar();
    StoreDisplaySettings(*IniFile, chosen.display);
}

LineSettings TVarloForm::CurrentLineSettings() const {
    return LineSettings{CommPort->GetBaudRate(), CommPort->GetDataBits(), CommPort->GetStopBits(),
                        CommPort->GetParity()};
}

void TVarloForm::ApplyLineSettings(const LineSettings& line) {
    CommPort->SetBaudRate(line.baudRate);
    CommPort->SetDataBits(line.dataBits);
    CommPort->SetStopBits(line.stopBits);
    CommPort->SetParity(line.parity);
}

void TVarloForm::N2Click() {
    if (searching_)
        return;
    SetSearchRunning(true);
    try {
        const ReadingGuard reading(*this);
        RunSearchInWindow(
            *FrmSearch, *SetF, CommPort.get(),
            [this](const uint8_t* bytes, size_t count) { trafficLog_.Sent(bytes, count); });
    } catch (...) {
        SetSearchRunning(false);
        throw;
    }
    SetSearchRunning(false);
    CloseAskedForMeanwhile();
}

// While the search runs the console handles its messages, but nothing else may
// use the port: sending, the port switch, the settings dialog and a second
// search are disabled, and closing waits for the search to end.
void TVarloForm::SetSearchRunning(bool running) {
    searching_ = running;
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
