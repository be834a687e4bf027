// The console's session: the settings file, the one port object, the reader thread and the
// traffic log with its trace, from the start-up sequence to the close sequence; between them it
// applies the settings dialog's choice and sends the engineer's commands. Every way the console
// closes (its close box, the Exit command, the end of the desktop session, a close inside any modal
// loop) asks the session, which runs the close sequence once and then ends the program, whatever
// event loop is running. A close that arrives while a handler holds the port inside a nested loop
// (the settings dialog, the search) waits until that handler has let the port go.
#pragma once

#include <QRect>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConsoleSettings.h"
#include "ReadThread.h"
#include "ReadingSwitch.h"
#include "ReceiveHandOver.h"
#include "TrafficLog.h"

class CommDevice;
class TCommPort;
class TIniFile;

class ConsoleSession : public TReadThread::Owner {
public:
    // What the start-up and close sequences show in the console window and take from it.
    class Window {
    public:
        // The stored outer place and size, each 0 when the file has none.
        virtual void RestoreGeometry(QPoint storedPlace, QSize storedSize) = 0;
        virtual QRect OuterGeometry() const = 0;
        // The port's name and line settings, as the port object holds them.
        virtual void ShowPort(const TCommPort& port) = 0;
        virtual void ShowHistory(const std::vector<std::string>& entries) = 0;
        // Whether the trace is being written, as the settings file keeps it.
        virtual void ShowTracing(bool on) = 0;
        virtual std::vector<std::string> History() const = 0;
        // Ticks the port box, whose action opens the port and switches reading on.
        virtual void TickPortOpen() = 0;
        // Shows received bytes; runs on the GUI thread.
        virtual void ShowBytes(const std::vector<uint8_t>& bytes) = 0;
        // The close sequence has run and the port object is gone: the window goes, and is never
        // shown again, also when this happens during its first show.
        virtual void SessionEnded() = 0;

    protected:
        ~Window() = default;
    };

    struct Environment {
        std::string settingsFile;
        std::string logFile;
        std::string traceFile;
        // Whether the traffic is logged, asked at each record: the console's "Писать Log" box.
        std::function<bool()> logging;
        std::function<std::shared_ptr<CommDevice>()> makeDevice;
        // The names of the installed-port list, in its order.
        std::function<std::vector<std::string>()> installedPorts;
        // Ends every event loop that runs, and the program with them.
        std::function<void()> endProgram;
        // The clock that paces the display of received bytes, made on the GUI thread.
        std::function<std::unique_ptr<FrameClock>()> makeFrameClock;
    };

    ConsoleSession(Environment environment, Window& window);
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // The start-up sequence. A refused port name or parity letter is thrown once the display
    // settings and the history have been read and the reader runs; the port is then left closed.
    void Start();

    // Asks for the close. Runs the close sequence unless a handler holds the port, in which case
    // the open dialogs and boxes are cancelled and the close follows when the handler lets the
    // port go. True once the session has ended: the program is ending, and the window may go.
    bool Close();
    bool Ended() const { return ended_; }
    // A close waits for the handler that holds the port; the handler should end soon.
    bool ClosePending() const { return closePending_; }

    // A handler that uses the port itself while the console goes on handling its messages: the
    // reading switch is off for its duration and back to what it was afterwards, so the reader
    // never opens a port that the box shows closed; a close that arrives meanwhile runs when the
    // last such handler has let the port go.
    class PortUse {
    public:
        explicit PortUse(ConsoleSession& session);
        ~PortUse();
        PortUse(const PortUse&) = delete;
        PortUse& operator=(const PortUse&) = delete;

    private:
        ConsoleSession& session_;
        const bool wasReading_;
    };
    bool PortInUse() const { return portUses_ > 0; }

    // None before the start-up and after the close sequence.
    TCommPort* Port() const { return CommPort.get(); }
    bool HasPort() const { return CommPort != nullptr; }
    const DisplaySettings& Display() const { return settings_.display; }
    TrafficLog& Log() { return trafficLog_; }

    // What the settings dialog shows: the display settings, and the port's name and line
    // settings where there is a port (the port name is empty where there is none).
    SettingsChoice ShownSettings() const;
    // The dialog's choice, read back whole: the display settings at once; a changed line closes
    // the port, applies and stores the line settings and opens it again; the port name is
    // stored, and a changed one reopens the port under it; the display settings are stored last.
    // Each store goes to disk at once, so a write the file refuses leaves those before it stored.
    void ApplySettings(const SettingsChoice& chosen);
    // The display settings of a choice whose reading failed after them: they are the console's,
    // though nothing is stored.
    void ApplyDisplaySettings(const DisplaySettings& display) { settings_.display = display; }

    // Sends the command line's text, the byte values it lists ("148, 0"): opens the port, shows
    // and so records in the log every byte that has reached the console so far, then writes the
    // command and records it. False, with nothing sent, where there is no port. A value that is
    // no integer throws once the port is open, and nothing goes out.
    bool Send(const std::string& commandText);

    // Switches the trace on or off and stores the choice at once.
    void SetTracing(bool on);

    // The port box's action: open, then read; or stop reading, then close.
    void SwitchPort(bool open);
    // Switching reading off waits until the reader has left the port.
    void SetReading(bool on);
    bool Reading() const { return FReading.On(); }

    // GUI thread, before a send: shows, and so records in the log, every byte that has reached
    // the console so far, in the order it came: what the reader left for the window's next frame
    // and what waits in the driver's queue.
    void ShowEverythingReceived();

    // Reader side.
    size_t WaitForReaderTurn() override;
    void ReadBatch(size_t room) override;
    bool PauseReader(std::chrono::milliseconds pause) override;
    // The reader has filled the hand-over and waits for the window to take its bytes.
    bool ReaderWaitsForWindow() const { return handOver_.ReaderWaits(); }

private:
    // The line settings as the port object holds them, and their application to it.
    LineSettings CurrentLineSettings() const;
    TrafficLog::Line TracedLine() const;
    void ApplyLineSettings(const LineSettings& line);
    void ChooseStoredPort();
    void ReadDisplaySettings();
    void ReadHistory();
    void FormClose();  // throws when the settings file refuses a write
    void CloseWithoutWriting();
    void StopReaderAndFreePort();
    // Holding the owner lock.
    void AppendDriverQueue(std::vector<uint8_t>& received);
    void End();

    const Environment environment_;
    Window& window_;
    std::unique_ptr<TIniFile> IniFile;
    // The reader uses the port only while holding portOwner_, so the close sequence can free it
    // knowing no read is inside it; it lets go only once it has left what it read, so whoever
    // holds the lock finds every byte read in the hand-over.
    std::mutex portOwner_;
    std::unique_ptr<TCommPort> CommPort;
    std::unique_ptr<TReadThread> ReadThread;
    TrafficLog trafficLog_;
    ReceiveHandOver handOver_;
    // The display settings and read time-out; the port holds its name and line settings. All are
    // zero until the start-up has read the settings file.
    ConsoleSettings settings_;
    ReadingSwitch FReading;

    bool ended_ = false;
    int portUses_ = 0;
    bool closePending_ = false;
    // The settings file refused the last close sequence's writes.
    bool closeRefused_ = false;
    bool historyLoaded_ = false;
};
