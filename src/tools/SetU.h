#pragma once

#include <QDialog>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleSettings.h"
#include "InstalledPorts.h"
#include "ui_SetU.h"

// The port settings dialog. The console fills it from a value before showing it and reads a value
// back after OK. It keeps the installed-port list: the entries of ComGroup, refilled when the
// dialog is created and at every show, sorted by text once the first fill has succeeded.
class TSetF : public QDialog {
public:
    // What the dialog shows and hands back; the port name reads back empty when the list has no
    // port selected.
    using Settings = SettingsChoice;

    // The installed ports, in the order the system reports them, and the error
    // that ended the fill early. It may also throw; the fill then leaves the
    // list empty.
    using PortSource = std::function<InstalledPortList()>;
    // Told about a failed fill at creation or at show, which must leave neither
    // the constructor nor the show event.
    using FailureHandler = std::function<void(std::exception_ptr)>;
    // What the list tells about the device behind a port name; empty: nothing.
    using PortDescription = std::function<QString(const QString& portName)>;

    // Without a failure handler, a failed fill leaves the constructor or the
    // show event.
    explicit TSetF(PortSource installedPorts, FailureHandler fillFailure = {},
                   QWidget* parent = nullptr);
    ~TSetF() override;

    // Rebuilds the list from the port source and selects the same port again:
    // by its name when the new list holds it, else by its position; a position
    // beyond the new list selects nothing. A fill that ended early keeps the
    // entries read before the error, selects nothing, leaves sorting as it was
    // and throws the error.
    void FillPortList();

    // Shows the settings. The parity box shows no entry for a letter it does not list, the data
    // bits box 7 for 7 and 8 for anything else, the size edits their values whole. The port list
    // selects the port of that name, else its first entry. Without `withPort` the speed, data
    // bits, stop bits and the port list are left as they are: there is no port to show.
    void SetSettings(const Settings& settings, bool withPort);

    // Reads the controls back into `settings`, field by field in the order bufSize, groupSize,
    // shiftData, clearData, then the speed, data bits, stop bits, parity and port name. A size or
    // speed text that is no integer throws EConvertError and leaves the fields before it read.
    void ReadSettings(Settings& settings) const;

    // Shows the buffer and group sizes whole, however long: the size edits
    // limit only what is typed.
    void SetSizeTexts(const QString& bufSize, const QString& groupSize);

    // The names of the installed-port list, in its order.
    std::vector<std::string> PortNames() const;

    // Each entry of the list carries its port's description as its tooltip and its
    // accessible description, from now on and after every fill; its text stays the name.
    void SetPortDescription(PortDescription describe);

    // Tests play the engineer at the form's controls through a peer of their own.
    friend class SetFPeer;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    bool EdtBufSizeKeyPress(const QEvent& event);
    bool EdtGroupSizeKeyPress(const QEvent& event);
    void AddPort(const QString& name);
    void SwitchPortSortingOn();
    void DescribePorts();

    void FillPortListReporting();

    const std::unique_ptr<Ui::SetF> ui_;
    PortSource installedPorts_;
    FailureHandler fillFailure_;
    PortDescription describePort_;
    // The port the console uses, as last shown.
    QString portShown_;
    bool portsSorted_ = false;
};
