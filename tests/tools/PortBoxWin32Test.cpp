// The settings dialog's port box of the console on Windows, over the system's own lists: the
// ports of the serial device map (the port Wine's port map names VARLO_WINE_PORT, which
// scripts/test-windows.sh sets) and the devices of the device tree (RegisteredDevice.h).
#include <gtest/gtest.h>

#include <QComboBox>
#include <cstdlib>
#include <string>

#include "AppPaths.h"
#include "ConsoleApp.h"
#include "QtPrinters.h"
#include "RegisteredDevice.h"
#include "SetFPeer.h"
#include "SetU.h"
#include "TempFolder.h"

namespace {

TEST(PortBoxWin32Test, EachPortNamesTheDeviceBehindIt) {
    const char* variable = std::getenv("VARLO_WINE_PORT");
    if (variable == nullptr || *variable == '\0')
        GTEST_SKIP() << "VARLO_WINE_PORT is not set: run scripts/test-windows.sh";
    const std::string port = variable;
    const RegisteredDevice adapter({"USB\\VID_2341&PID_0043\\75735323830351F0C0A1", kPortsClass,
                                    "USB Serial Device (" + port + ")", "USB Serial Device",
                                    "Microsoft", "USB\\VID_2341&PID_0043&REV_0001", port});
    const TempFolder folder;
    const ConsoleApp console(
        ConsoleSetup{AppPathsFor(folder / "VarloConsole.exe", folder / "config")});

    const QComboBox& box = *SetFPeer(console.SetF()).Form()->ComGroup;
    const int entry = box.findText(QString::fromStdString(port));
    ASSERT_GE(entry, 0);
    const QString device =
        QString::fromStdString("Устройство: USB Serial Device (" + port +
                               ")\nИзготовитель: Microsoft\nАдаптер USB: VID 2341, PID 0043\n"
                               "Серийный номер: 75735323830351F0C0A1");
    EXPECT_EQ(box.itemData(entry, Qt::ToolTipRole).toString(), device);
    EXPECT_EQ(box.itemData(entry, Qt::AccessibleDescriptionRole).toString(), device);
}

}  // namespace
