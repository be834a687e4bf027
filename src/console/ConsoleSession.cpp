#include "ConsoleSession.h"

#include <QApplication>
#include <QDialog>
#include <algorithm>
#include <exception>
#include <limits>

#include "CommPorts.h"
#include "CommaText.h"
#include "ErrorBox.h"
#include "IniFile.h"
#include "IntConv.h"
#include "ReadThread.h"
#include "Utf8Text.h"

namespace {

// Runs a group of settings writes as one update: the file is written once, whole, when the group
// ends.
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

// The port takes the first 255 characters of a longer name.
std::string PortNameText(const std::string& name) {
    return Utf8(Qt8(name).left(255));
}

// Runs steps that may each fail and keeps the first failure for later, so that the steps after a
// failing one still run.
class FirstFailure {
public:
    template <class Step>
    void Run(Step&& step) {
        try {
            step();
        } catch (...) {
            if (!failure_)
                failure_ = std::current_exception();
        }
    }
    void RethrowIfAny() const {
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    std::exception_ptr failure_;
};

// Cancels every dialog and error box whose modal loop runs, so that the handlers that opened them
// return.
void CancelModalDialogs() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
}

}  // namespace

ConsoleSession::ConsoleSession(Environment environment, Window& window)
    : environment_(std::move(environment)),
      window_(window),
      ReadThread(std::make_unique<TReadThread>(*this)),
      trafficLog_({environment_.logFile, environment_.traceFile}, environment_.logging,
                  [this] { return TracedLine(); }),
      handOver_([this](const std::vector<uint8_t>& bytes) { window_.ShowBytes(bytes); },
                environment_.makeFrameClock()) {
    settings_.display = DisplaySettings{0, 0, false, false};
    settings_.readTimeOut = 0;
}

ConsoleSession::~ConsoleSession() {
    StopReaderAndFreePort();
}

void ConsoleSession::Start() {
    IniFile = std::make_unique<TIniFile>(environment_.settingsFile);
    // A place and a size, not yet a rectangle: the stored values may be anything, and a
    // rectangle of two huge ones would overflow before the window keeps them in bounds.
    const WindowPlace place = LoadWindowPlace(*IniFile);
    window_.RestoreGeometry(QPoint(place.left, place.top), QSize(place.width, place.height));
    {
        std::lock_guard lock(portOwner_);
        CommPort = std::make_unique<TCommPort>(environment_.makeDevice());
    }
    // The reader runs whenever the console runs, so a port that the engineer chooses after a
    // start-up that ended early still shows its replies.
    ReadThread->start();

    // A refused port name or parity ends the start-up, but only after all that needs no usable
    // port: the stored line settings reach the port object, so the status bar, the settings
    // dialog and what its OK stores are the engineer's; the dialog and the close sequence work
    // on the stored display settings and history.
    FirstFailure portFailure;
    portFailure.Run([this] { ChooseStoredPort(); });
    portFailure.Run([this] { ApplyLineSettings(LoadLineSettings(*IniFile)); });
    window_.ShowPort(*CommPort);
    ReadDisplaySettings();
    ReadHistory();
    trafficLog_.SetTracing(LoadTracing(*IniFile));
    window_.ShowTracing(trafficLog_.Tracing());
    portFailure.RethrowIfAny();

    SetReading(true);
    window_.TickPortOpen();
    CommPort->Open();
}

void ConsoleSession::ChooseStoredPort() {
    CommPort->SetPortName(PortNameText(LoadPortName(*IniFile)));
    const std::vector<std::string> ports = environment_.installedPorts();
    if (std::find(ports.begin(), ports.end(), CommPort->GetPortName()) != ports.end())
        return;
    // With no port installed there is none to fall back on; the refusal names the stored one.
    if (ports.empty())
        RaisePortNotSupported(CommPort->GetPortName());
    CommPort->SetPortName(PortNameText(ports.front()));
}

LineSettings ConsoleSession::CurrentLineSettings() const {
    return LineSettings{CommPort->GetBaudRate(), CommPort->GetDataBits(), CommPort->GetStopBits(),
                        CommPort->GetParity()};
}

void ConsoleSession::ApplyLineSettings(const LineSettings& line) {
    CommPort->SetBaudRate(line.baudRate);
    CommPort->SetDataBits(line.dataBits);
    CommPort->SetStopBits(line.stopBits);
    CommPort->SetParity(line.parity);
}

void ConsoleSession::ReadDisplaySettings() {
    LoadDisplaySettings(*IniFile, settings_);
    CommPort->SetReadTimeout(static_cast<uint32_t>(settings_.readTimeOut));
}

void ConsoleSession::ReadHistory() {
    window_.ShowHistory(LoadHistory(*IniFile));
    historyLoaded_ = true;
}

SettingsChoice ConsoleSession::ShownSettings() const {
    SettingsChoice shown;
    shown.display = settings_.display;
    if (CommPort) {
        shown.portName = CommPort->GetPortName();
        shown.line = CurrentLineSettings();
    }
    return shown;
}

void ConsoleSession::ApplySettings(const SettingsChoice& chosen) {
    settings_.display = chosen.display;
    TCommPort* port = CommPort.get();
    if (port && chosen.line != CurrentLineSettings()) {
        port->Close();
        ApplyLineSettings(chosen.line);
        StoreLineSettings(*IniFile, chosen.line);
        port->Open();
    }

    StorePortName(*IniFile, chosen.portName);
    if (port && chosen.portName != port->GetPortName()) {
        port->Close();
        port->SetPortName(chosen.portName);
        ApplyLineSettings(chosen.line);
        port->Open();
    }

    if (port)
        window_.ShowPort(*port);
    StoreDisplaySettings(*IniFile, chosen.display);
}

bool ConsoleSession::Send(const std::string& commandText) {
    if (!CommPort)
        return false;
    CommPort->Open();
    std::vector<uint8_t> command;
    for (const std::string& item : SplitCommaText(commandText))
        command.push_back(static_cast<uint8_t>(StrToInt(item)));
    // The replies that have reached the console go to the log before the command, and before
    // the command leaves, so that not even its own reply can come first.
    ShowEverythingReceived();
    CommPort->Write(command.data(), static_cast<int32_t>(command.size()));
    trafficLog_.Sent(command.data(), command.size());
    return true;
}

void ConsoleSession::SetTracing(bool on) {
    if (!IniFile || on == trafficLog_.Tracing())
        return;
    trafficLog_.SetTracing(on);
    StoreTracing(*IniFile, on);
}

TrafficLog::Line ConsoleSession::TracedLine() const {
    if (!CommPort)
        return {};
    return {CommPort->GetPortName(), static_cast<uint32_t>(CommPort->GetBaudRate())};
}

bool ConsoleSession::Close() {
    if (Ended())
        return true;
    if (PortInUse()) {
        // The handler holds the port and the settings file on the stack of a nested event loop;
        // its dialogs are cancelled so that it returns, and the close follows then.
        closePending_ = true;
        CancelModalDialogs();
        return false;
    }
    closePending_ = false;
    if (closeRefused_) {
        // The settings file refused the last close; this one leaves without writing, or a file
        // that can no longer be written would keep the console open for good.
        CloseWithoutWriting();
        End();
        return true;
    }
    bool closed = false;
    RunHandler([this, &closed] {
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
    if (closed)
        End();
    return Ended();
}

// The geometry and the history are written in one update before the port is freed: a file that
// refuses them leaves the console open with its port and reader as they were.
void ConsoleSession::FormClose() {
    if (!IniFile)
        return;  // the start-up sequence never ran
    const QRect outer = window_.OuterGeometry();
    const std::vector<std::string> history = window_.History();
    WriteInOneUpdate(*IniFile, [this, &outer, &history] {
        StoreWindowPlace(*IniFile,
                         WindowPlace{outer.left(), outer.top(), outer.width(), outer.height()});
        // A history that was never read would overwrite the stored one with this run's entries.
        if (historyLoaded_)
            StoreHistory(*IniFile, history);
    });
    CloseWithoutWriting();
}

void ConsoleSession::CloseWithoutWriting() {
    StopReaderAndFreePort();
    IniFile.reset();
}

void ConsoleSession::StopReaderAndFreePort() {
    FReading.Stop();
    handOver_.Cancel();
    {
        std::lock_guard lock(portOwner_);
        if (CommPort)
            CommPort->Close();
        CommPort.reset();
    }
    ReadThread->wait();
}

void ConsoleSession::End() {
    ended_ = true;
    window_.SessionEnded();
    environment_.endProgram();
}

ConsoleSession::PortUse::PortUse(ConsoleSession& session)
    : session_(session), wasReading_(session.Reading()) {
    ++session_.portUses_;
    session_.SetReading(false);
}

ConsoleSession::PortUse::~PortUse() {
    session_.SetReading(wasReading_);
    if (--session_.portUses_ == 0 && session_.closePending_)
        session_.Close();
}

void ConsoleSession::SwitchPort(bool open) {
    if (!CommPort)
        return;
    if (open) {
        CommPort->Open();
        SetReading(true);
    } else {
        SetReading(false);
        CommPort->Close();
    }
}

void ConsoleSession::SetReading(bool on) {
    FReading.Set(on);
    if (on)
        return;
    // The reader looks at the switch under the owner lock before every read, so once the lock is
    // ours no read is in progress and none follows.
    std::lock_guard lock(portOwner_);
}

size_t ConsoleSession::WaitForReaderTurn() {
    if (!FReading.WaitUntilOn())
        return 0;
    return handOver_.WaitForRoom();
}

void ConsoleSession::ReadBatch(size_t room) {
    std::lock_guard lock(portOwner_);
    if (FReading.On() && CommPort)
        handOver_.Leave(ReadArrivedBytes(*CommPort, room));
}

void ConsoleSession::ShowEverythingReceived() {
    std::vector<uint8_t> received;
    {
        // Holding the lock, the reader is neither inside the port nor holding bytes it has read
        // and not yet left: what the hand-over holds comes before what the driver holds, and
        // whatever the reader reads from now on comes after both.
        std::lock_guard lock(portOwner_);
        received = handOver_.TakeGathered();
        if (FReading.On() && CommPort)
            AppendDriverQueue(received);
    }
    // Shown once the lock is free: the log may wait for another copy's lock of the file, and
    // the reader must not.
    handOver_.ShowAtOnce(received);
}

void ConsoleSession::AppendDriverQueue(std::vector<uint8_t>& received) {
    try {
        AppendWaitingBytes(*CommPort, received, std::numeric_limits<size_t>::max());
    } catch (...) {
        // As every failure of the reader, never shown: the send that follows reports a port
        // that fails.
    }
}

bool ConsoleSession::PauseReader(std::chrono::milliseconds pause) {
    return FReading.PauseUnlessStopped(pause);
}
