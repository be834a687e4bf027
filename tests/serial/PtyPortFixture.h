// The port object on the system backend with a pseudo-terminal as the cable, COM5 naming the
// slave through a link; the test plays the far end on the master side. Lock files and the device
// folder that other programs' lock names lead into are the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "CommPorts.h"
#include "PortMap.h"
#include "Pty.h"
#include "TempFolder.h"

inline constexpr uint32_t kICANON = 0000002;  // the kernel's c_lflag and c_iflag bits
inline constexpr uint32_t kECHO = 0000010;
inline constexpr uint32_t kISIG = 0000001;
inline constexpr uint32_t kICRNL = 0000400;
inline constexpr uint32_t kIXON = 0002000;
inline constexpr uint32_t kINPCK = 0000020;
inline constexpr uint32_t kCRTSCTS = 020000000000;

// Lock files go to a folder of the test's own, never to the system's, and the names of other
// programs' locks lead into a device folder of the test's own.
inline HolderChecks ChecksIn(const TempFolder& folder) {
    const std::filesystem::path lockFolder = folder.path() / "lock";
    const std::filesystem::path devRoot = folder.path() / "dev";
    std::filesystem::create_directories(lockFolder);
    std::filesystem::create_directories(devRoot / "serial/by-id");
    return HolderChecks{lockFolder.string(), "/proc", devRoot.string()};
}

// COM5 is a link to the pty's slave, as the settings file's Ports section would name it.
class CommPortPtyTest : public testing::Test {
protected:
    CommPortPtyTest() {
        pty.LinkAs(LinkPath());
        pty.KeepSlaveOpen();
        map.Replace({{"COM5", LinkPath()}});
        port.SetPortName("COM5");
    }

    std::string LinkPath() const { return (folder.path() / "ttyVarlo").string(); }
    std::string LockPath(const std::string& name) const { return checks.lockFolder + "/" + name; }
    // The lock file of the convention for the pty's slave: LCK..3 for /dev/pts/3.
    std::string SlaveLockPath() const {
        return LockPath("LCK.." + std::filesystem::path(pty.SlavePath()).filename().string());
    }

    TempFolder folder;
    Pty pty;
    PortMap map;
    HolderChecks checks = ChecksIn(folder);
    std::shared_ptr<CommDevice> device = MakeSystemCommDevice(map, checks);
    TCommPort port{device};
};

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "nothing raised";
}
