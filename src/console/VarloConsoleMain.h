// The console window: command line, the two receive panes, the port switch, the status bar and
// sending. It only wires: its session (ConsoleSession) runs the start-up and close sequences with
// the settings file, the port and the reader, applies the settings dialog's choice and sends;
// the window shows what they do and hands the search to its runner in the tools.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppPaths.h"
#include "ConsoleSession.h"
#include "PaneModel.h"

class CommDevice;
class QLabel;
class ReceiveDisplay;
class TCommPort;
class TFrmSearch;
class THelpF;
class TSetF;

namespace Ui {
class VarloForm;
}

// What the console needs from the world around it; tests replace the parts.
struct ConsoleEnvironment {
    AppPaths paths;
    std::function<std::shared_ptr<CommDevice>()> makeDevice;
    // Ends every event loop that runs, and the program with them.
    std::function<void()> endProgram;
    // The clock that paces the display of received bytes.
    std::function<std::unique_ptr<FrameClock>()> makeFrameClock;
};

class TVarloForm : public QMainWindow, private ConsoleSession::Window {
public:
    explicit TVarloForm(ConsoleEnvironment environment, QWidget* parent = nullptr);
    ~TVarloForm() override;

    // The tool windows, created after the console as the program entry orders.
    void AttachTools(THelpF* helpF, TSetF* setF, TFrmSearch* frmSearch);

    // Event handlers, named as the window's controls and menus call them.
    void BTerminalClick();
    void BtnClearClick();
    void ChkBxPortOpenClick();
    void N1Click();
    void N2Click();
    void NHelpClick();
    void NExitClick();

    // The display of received bytes, on the GUI thread.
    void ShowBytes(const std::vector<uint8_t>& bytes) override;

    // The close sequence has run: the program is ending.
    bool Ended() const { return session_.Ended(); }

    // Outer size and place, frame included, as the settings file stores them.
    QRect OuterGeometry() const override;
    void SetOuterSize(int width, int height);
    QSize LargestOuterSize() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tests and benchmarks look further inside through a peer of their own.
    friend class ConsolePeer;

    void FormCreate();
    void FormShow();
    void FormResize();
    void ETerminalKeyPress(QKeyEvent* event, bool& consumed);

    // What the session's sequences show and take.
    void RestoreGeometry(QPoint storedPlace, QSize storedSize) override;
    void ShowPort(const TCommPort& port) override;
    void ShowHistory(const std::vector<std::string>& entries) override;
    void ShowTracing(bool on) override;
    std::vector<std::string> History() const override;
    void TickPortOpen() override;
    void SessionEnded() override;

    void CreateStatusBarPanels();
    void ConnectHandlers();
    void ClearPanes();
    void NTraceClick();
    void ApplySettingsDialog(const SettingsChoice& shown);
    const DisplaySettings& Display() const { return session_.Display(); }
    PaneWindow ShiftingWindow() const;
    // The lower pane's mode, as its radio group shows it.
    LowerPaneMode LowerMode() const;
    void SetSearchRunning(bool running);
    void EnableSearchBlockedControls(bool enabled);

    ConsoleEnvironment environment_;
    std::unique_ptr<Ui::VarloForm> ui_;
    std::unique_ptr<ReceiveDisplay> receiveDisplay_;
    std::vector<QLabel*> statusPanels_;
    THelpF* HelpF = nullptr;
    TSetF* SetF = nullptr;
    TFrmSearch* FrmSearch = nullptr;

    // Where the focus was when the search began.
    QPointer<QWidget> focusBeforeSearch_;
    bool shown_ = false;
    // Declared last: it is gone, its reader stopped, before the widgets the reader shows into.
    ConsoleSession session_;
};
