#pragma once

#include <QDialog>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui_SetU.h"

// The port settings dialog. Besides its controls, which the console fills
// before showing it and reads back after OK, it keeps the installed-port list:
// the entries of ComGroup, refilled when the dialog is created and at every
// show, sorted by text once the first fill has succeeded.
class TSetF : public QDialog {
    Q_OBJECT

public:
    // The names of the installed ports, in the order the system reports them.
    // It may throw; the fill then leaves the list empty and passes it on.
    using PortSource = std::function<std::vector<std::string>()>;
    // Told about a failed refill at show, which must not leave the show event.
    using FailureHandler = std::function<void(std::exception_ptr)>;
    // What the list tells about the device behind a port name; empty: nothing.
    using PortDescription = std::function<QString(const QString& portName)>;

    explicit TSetF(PortSource installedPorts, QWidget* parent = nullptr);
    ~TSetF() override;

    // Rebuilds the list from the port source and selects the same port again:
    // by its name when the new list holds it, else by its position; a position
    // beyond the new list selects nothing.
    void FillPortList();

    // Shows the buffer and group sizes whole, however long: the size edits
    // limit only what is typed.
    void SetSizeTexts(const QString& bufSize, const QString& groupSize);

    // The installed-port list, for those who read it.
    QComboBox* ComGroup() const { return ui->ComGroup; }

    // Without a handler, a failed refill at show leaves the show event.
    void SetShowFailureHandler(FailureHandler handler);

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

    PortSource installedPorts_;
    FailureHandler showFailure_;
    PortDescription describePort_;
    bool portsSorted_ = false;
};
