#pragma once

#include <QDialog>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InstalledPorts.h"
#include "ui_SetU.h"

// The port settings dialog. Besides its controls, which the console fills
// before showing it and reads back after OK, it keeps the installed-port list:
// the entries of ComGroup, refilled when the dialog is created and at every
// show, sorted by text once the first fill has succeeded.
class TSetF : public QDialog {
public:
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

    // Shows the buffer and group sizes whole, however long: the size edits
    // limit only what is typed.
    void SetSizeTexts(const QString& bufSize, const QString& groupSize);

    // The installed-port list, for those who read it.
    QComboBox* ComGroup() const { return ui->ComGroup; }

    // Each entry of the list carries its port's description as its tooltip and its
    // accessible description, from now on and after every fill; its text stays the name.
    void SetPortDescription(PortDescription describe);

    const std::unique_ptr<Ui::SetF> ui;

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

    PortSource installedPorts_;
    FailureHandler fillFailure_;
    PortDescription describePort_;
    bool portsSorted_ = false;
};
