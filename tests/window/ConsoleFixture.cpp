/*
 * Runs the console inside the fixture's own folder, which stands in for sysfs, /dev, the settings
 * and the lock folder, with a pseudo-terminal as the serial line. A test lays out the settings and
 * ports needed at startup, then Start builds and shows the program. Error texts collect in
 * errors_, and the waiting helpers keep Qt's event loop turning meanwhile.
 */
#include "ConsoleFixture.h"

#include <QApplication>
#include <QThread>
#include <filesystem>

#include "AppPaths.h"
#include "ErrorBox.h"

ConsoleFixture::ConsoleFixture() {
    std::filesystem::create_directories(folder_ / "sys/class/tty");
    std::filesystem::create_directories(folder_ / "dev");
    SetErrorBoxSink([this](const QString&, const QString& text) { errors_.push_back(text); });
}

// The program goes first, so that errors raised while it shuts down still reach errors_; the sink
// captures this fixture and must not outlive it.
ConsoleFixture::~ConsoleFixture() {
    app_.reset();
    SetErrorBoxSink({});
}

void ConsoleFixture::WriteSettings(const std::string& text) const {
    WriteBytes(SettingsFile(), text);
}

std::string ConsoleFixture::PortsSection(const std::string& comName) const {
    return "[Ports]\r\nDetect=0\r\n" + comName + "=" + pty_.SlavePath() + "\r\n";
}

// A second call with the same name throws, because the link already exists.
void ConsoleFixture::AddKernelPort(const std::string& ttyName) const {
    std::filesystem::create_directories(folder_ / ("sys/class/tty/" + ttyName + "/device"));
    std::filesystem::create_symlink(pty_.SlavePath(), folder_ / ("dev/" + ttyName));
}

std::string ConsoleFixture::LockFolder() const {
    std::filesystem::create_directories(folder_.path() / "lock");
    return folder_ / "lock";
}

void ConsoleFixture::Start() {
    ConsoleSetup setup{AppPathsFor(folder_ / "VarloConsole", folder_ / "config"), folder_ / "sys",
                       folder_ / "dev", HolderChecks{LockFolder()}};
    app_ = std::make_unique<ConsoleApp>(setup);
    Console().show();
    QApplication::processEvents();
}

bool ConsoleFixture::Close() {
    const bool closed = Console().close();
    QApplication::processEvents();
    return closed;
}

bool ConsoleFixture::WaitFor(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so even a zero timeout checks it once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void ConsoleFixture::SpinEvents(std::chrono::milliseconds duration) {
    // A condition that stays false makes the wait last the whole duration.
    WaitFor([] { return false; }, duration);
}
