// The console window: command line, the two receive panes, the port switch,
// the status bar; the start-up and close sequences with the settings file and
// sending. It hands what the reader thread receives to the receive display and
// the search to its runner in the tools.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppPaths.h"
#include "ConsoleSettings.h"
#include "HandOver.h"
#include "PaneModel.h"
#include "TrafficLog.h"

class CommDevice;
class QLabel;
class ReceiveDisplay;
class TCommPort;
class TFrmSearch;
class THelpF;
class TIniFile;
class TReadThread;
class TSetF;

namespace Ui {
class VarloForm;
}

// What the console needs from the world around it; tests replace the parts.
struct ConsoleEnvironment {
    AppPaths paths;
    std::function<std::shared_ptr<CommDevice>()> makeDevice;
};

class TVarloForm : public QMainWindow {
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

    // Reader side: one turn's worth of received bytes (empty when nothing came
    // or reading is off), and their hand-over to the GUI thread.
    std::vector<uint8_t> ReadBatch();
    void HandOverBatch(std::vector<uint8_t> batch);

    // The display of received bytes, on the GUI thread.
    void ShowBytes(const std::vector<uint8_t>& bytes);

    // The reading switch; switching it off waits until the reader has left the port.
    void SetReading(bool on);
    bool Reading() const { return FReading; }

    Ui::VarloForm* Form() const { return ui_.get(); }
    TCommPort* Port() const { return CommPort.get(); }
    QLabel* StatusPanel(int index) const { return statusPanels_.at(index); }
    int32_t BufSize() const { return settings_.display.bufSize; }
    int32_t GroupSize() const { return settings_.display.groupSize; }
    bool ShiftData() const { return settings_.display.shiftData; }
    bool ClearData() const { return settings_.display.clearData; }

    // Outer size and place, frame included, as the settings file stores them.
    QRect OuterGeometry() const;
    void SetOuterSize(int width, int height);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormClose();  // throws when the settings file refuses a write
    void ETerminalKeyPress(QKeyEvent* event, bool& consumed);

    void RestoreGeometry();
    QSize LargestOuterSize() const;
    void ChooseStoredPort();
    void ApplyStoredLineSettings();
    void ReadDisplaySettings();
    void CloseWithoutWriting();
    void StopReaderAndFreePort();
    void CreateStatusBarPanels();
    void ConnectHandlers();
    void ShowPortInStatusBar();
    void ReadHistory();
    void WriteHistory();
    void TickPortOpen();
    void ClearPanes();
    void PrefillSettingsDialog();
    void ApplySettingsDialog(const std::string& previousPortName);
    LineSettings CurrentLineSettings() const;
    void ApplyLineSettings(const LineSettings& line);
    PaneWindow Window() const;
    bool CloseAskedForMeanwhile();  // closes when a close came during the search or dialog
    void SetSearchRunning(bool running);
    void EnableSearchBlockedControls(bool enabled);

    ConsoleEnvironment environment_;
    std::unique_ptr<Ui::VarloForm> ui_;
    const TrafficLog trafficLog_;
    std::unique_ptr<ReceiveDisplay> receiveDisplay_;
    std::vector<QLabel*> statusPanels_;
    THelpF* HelpF = nullptr;
    TSetF* SetF = nullptr;
    TFrmSearch* FrmSearch = nullptr;

    std::unique_ptr<TIniFile> IniFile;
    // The reader uses the port only while holding portOwner_, so the close
    // sequence can free it knowing no read is inside it.
    std::mutex portOwner_;
    std::unique_ptr<TCommPort> CommPort;
    std::unique_ptr<TReadThread> ReadThread;
    HandOver handOver_;

    // The display settings and read time-out; the port holds its name and line settings. All are
    // zero until the start-up has read the settings file.
    ConsoleSettings settings_;
    std::atomic<bool> FReading{false};

    bool searching_ = false;  // the equipment search holds the port
    bool settingsDialogOpen_ = false;
    bool closePending_ = false;  // the console was closed during a search or the dialog
    bool closeRefused_ = false;
    QPointer<QWidget> focusBeforeSearch_;  // where the focus was when the search began  // the
                                           // settings file refused the close sequence's writes
    bool shown_ = false;
    bool historyLoaded_ = false;
};
