#include "ConsoleApp.h"

#include <QApplication>
#include <QFont>

#include "CommPorts.h"
#include "ErrorBox.h"
#include "HelpU.h"
#include "IniFile.h"
#include "InstalledPorts.h"
#include "LogFile.h"
#include "PortDevice.h"
#include "PortMap.h"
#include "SetU.h"
#include "SettingsKeys.h"
#include "UntSearch.h"
#include "VarloConsoleMain.h"

ConsoleApp::ConsoleApp(ConsoleSetup setup) : portMap_(std::make_shared<PortMap>()) {
    ConsoleEnvironment environment;
    environment.paths = setup.paths;
    environment.makeDevice = [map = portMap_, checks = setup.holderChecks] {
        return MakeSystemCommDevice(*map, checks);
    };
    environment.endProgram = setup.endProgram;
    environment.makeFrameClock = setup.makeFrameClock;
    varloForm_ = std::make_unique<TVarloForm>(std::move(environment));

    helpF_ = new THelpF(varloForm_.get());
    // The list is read afresh at every fill, so a port added to the settings
    // file shows at the next opening of the dialog.
    auto installedPorts = [setup, map = portMap_] {
        PortListSources sources = PortListSources::FromPortsSection(
            TIniFile(setup.paths.settingsFile).ReadSectionValues(settings_keys::kPortsSection));
        sources.sysfsRoot = setup.sysfsRoot;
        sources.devRoot = setup.devRoot;
        return FillInstalledPorts(sources, *map);
    };
    // A list that fails to fill, when the dialog is made or opens, is reported like any
    // handler's failure, and the dialog goes on with the ports read before the failure.
    setF_ = new TSetF(
        installedPorts,
        [](std::exception_ptr failure) { RunHandler([&] { std::rethrow_exception(failure); }); },
        varloForm_.get());
    // Names the device behind each COM name, as the last fill mapped it.
    setF_->SetPortDescription([setup, map = portMap_](const QString& name) {
        const auto path = map->DevicePath(name.toStdString());
        if (!path)
            return QString();
        PortListSources roots;
        roots.sysfsRoot = setup.sysfsRoot;
        roots.devRoot = setup.devRoot;
        return QString::fromStdString(PortDeviceText(DescribePortDevice(*path, roots)));
    });
    frmSearch_ = new TFrmSearch(varloForm_.get());
    varloForm_->AttachTools(helpF_, setF_, frmSearch_);
    // A log record that the disk could not take is told in the error box once the handler that
    // wrote it has run: the send goes on, the received bytes are shown.
    SetLogWriteFailureHandler([](const std::string& message) {
        QMetaObject::invokeMethod(
            qApp, [text = QString::fromStdString(message)] { ShowErrorBox(text); },
            Qt::QueuedConnection);
    });
}

ConsoleApp::~ConsoleApp() {
    SetLogWriteFailureHandler(nullptr);
}

void EndEventLoops() {
    QCoreApplication::exit(0);
}

void InstallFontSubstitutes() {
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
                               {QStringLiteral("Liberation Mono"),
                                QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    // The forms' captions are sized for MS Sans Serif, a bitmap font Qt does not draw. Microsoft
    // Sans Serif is its outline form with the same widths, on every Windows since 2000; where it
    // is missing (Linux, Wine) Liberation Sans still fits every caption, and DejaVu Sans, wider,
    // is the last resort.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
         QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
}
