/*
 * Builds a console around a temporary folder, drives its event loop from the test's thread and
 * takes it down again. Settings and fake kernel ports have to be written before Start, which makes
 * the app from a copy of the set-up. Errors and requests to end the program are recorded in the
 * fixture's members.
 */
#include "ConsoleFixture.h"

#include <QApplication>
#include <QThread>
#include <filesystem>

#include "ErrorBox.h"
#include "SettingsText.h"

namespace {

ConsoleSetup NotingTheEnd(ConsoleSetup setup, int& programEnds) {
    setup.endProgram = [&programEnds] { ++programEnds; };
    return setup;
}

}  // namespace

ConsoleFixture::ConsoleFixture()
    : setup_(NotingTheEnd(ConsoleSetupIn(folder_.path()), programEnds_)) {
    SetErrorBoxSink([this](const QString&, const QString& text) { errors_.push_back(text); });
}

ConsoleFixture::~ConsoleFixture() {
    // The app goes first, while the sink and the members its set-up refers to still exist; the
    // sink captures this, so it must not outlive the fixture.
    app_.reset();
    SetErrorBoxSink({});
}

void ConsoleFixture::WriteSettings(const std::string& text) const {
    WriteBytes(SettingsFile(), text);
}

std::string ConsoleFixture::PortsSection(const std::string& comName) const {
    return PortsSectionOf({{comName, pty_.SlavePath()}});
}

void ConsoleFixture::AddKernelPort(const std::string& ttyName) const {
    std::filesystem::create_directories(folder_ / ("sys/class/tty/" + ttyName + "/device"));
    std::filesystem::create_symlink(pty_.SlavePath(), folder_ / ("dev/" + ttyName));
}

void ConsoleFixture::Start() {
    ConsoleSetup setup = setup_;
    if (testFrames_)
        setup.makeFrameClock = [this] { return std::make_unique<TestFrameClock>(frameTime_); };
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
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void ConsoleFixture::SpinEvents(std::chrono::milliseconds duration) {
    // The condition never holds, so WaitFor processes events for the whole duration.
    WaitFor([] { return false; }, duration);
}
