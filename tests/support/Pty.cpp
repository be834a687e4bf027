/*
 * Plays the far end of the line through the master descriptor, which carries the bytes and also
 * answers for the slave's settings. The slave is opened here only on request, as a keeper
 * descriptor that lives until the destructor. Failed actions throw with the errno text, while the
 * settings queries return nothing instead.
 */
#include "Pty.h"

// The kernel's termios2 (any speed as a number) clashes with <termios.h>, which this unit
// therefore does without.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "PosixPty.h"
#include "PosixSpeed.h"

namespace {

// Reads errno, so it has to be called before another system call can overwrite it.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

Pty::Pty() {
    PtyMaster pty = OpenPtyMaster();
    master_ = pty.fd;
    slavePath_ = std::move(pty.slavePath);
}

Pty::~Pty() {
    for (const std::string& link : links_)
        unlink(link.c_str());
    if (keeper_ >= 0)
        close(keeper_);
    CloseMaster();
}

void Pty::LinkAs(const std::string& linkPath) {
    std::error_code ignored;
    // symlink refuses a name that exists. An error in removing it can be ignored, as symlink then
    // fails and reports it.
    std::filesystem::remove(linkPath, ignored);
    if (symlink(slavePath_.c_str(), linkPath.c_str()) != 0)
        Fail("symlink " + linkPath);
    // Recorded only once made, so the destructor unlinks no path that this object did not link.
    links_.push_back(linkPath);
}

int Pty::KeepSlaveOpen() {
    // Repeated calls return the same descriptor, which the object still owns. O_NOCTTY keeps the
    // slave from becoming the test's controlling terminal.
    if (keeper_ < 0)
        keeper_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keeper_ < 0)
        Fail("open " + slavePath_);
    return keeper_;
}

bool Pty::SlaveExclusive() const {
    int exclusive = 0;
    if (keeper_ < 0 || ioctl(keeper_, TIOCGEXCL, &exclusive) != 0)
        Fail("TIOCGEXCL");
    return exclusive != 0;
}

void Pty::WriteMaster(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    // A write may take only part of the bytes, so the loop goes on from what was accepted, and a
    // signal just repeats the call.
    while (done < bytes.size()) {
        const ssize_t put = write(master_, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            Fail("write to the pty master");
        done += static_cast<size_t>(put);
    }
}

std::vector<uint8_t> Pty::ReadMaster(size_t count, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
        // Rounded up, so that a last fraction of a millisecond still waits 1 ms rather than
        // counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        uint8_t chunk[256];
        // Never asks for more than is still missing: bytes beyond count stay in the line for the
        // next read.
        const size_t wanted = std::min(sizeof chunk, count - bytes.size());
        // A hang-up wakes poll at once without POLLIN. The -1 leads to the pause below, which
        // keeps the loop from spinning until the deadline.
        const ssize_t got = (ready.revents & POLLIN) ? read(master_, chunk, wanted) : -1;
        if (got > 0) {
            bytes.insert(bytes.end(), chunk, chunk + got);
        } else {
            // No slave open at the moment: nothing can arrive until the port opens again.
            usleep(1000);
        }
    }
    return bytes;
}

std::optional<std::vector<uint8_t>> Pty::ReadMasterUntil(uint8_t marker,
                                                         std::chrono::milliseconds timeout) {
    std::vector<uint8_t> before;
    // Reads single bytes so that nothing after the marker is consumed. For marker 10, the bytes 1,
    // 2, 10 give {1, 2}; a marker that comes first gives an empty vector, which differs from
    // nullopt. On a time-out the bytes read so far are dropped.
    for (std::vector<uint8_t> got; (got = ReadMaster(1, timeout)) != std::vector{marker};) {
        if (got.empty())
            return std::nullopt;
        before.push_back(got[0]);
    }
    return before;
}

void Pty::CloseMaster() {
    if (master_ >= 0)
        close(master_);
    // Makes a second call do nothing, as when the destructor follows a test that hung up itself,
    // and lets the settings queries see that the master is gone.
    master_ = -1;
}

std::optional<Pty::LineSettings> Pty::SlaveSettings() const {
    // On the master, the terminal ioctls answer for the slave side.
    termios2 settings{};
    if (master_ < 0 || ioctl(master_, TCGETS2, &settings) != 0)
        return std::nullopt;
    return LineSettings{settings.c_ospeed, settings.c_iflag, settings.c_lflag, settings.c_cflag};
}

std::optional<uint32_t> Pty::SlaveSpeed() const {
    uint32_t speed = 0;
    if (master_ < 0 || !GetLineSpeed(master_, speed))
        return std::nullopt;
    return speed;
}

void Pty::SetSlaveSpeed(uint32_t speed) {
    if (!SetLineSpeed(master_, speed))
        Fail("TCSETS2");
}

void Pty::SetSlaveFlags(uint32_t inputFlags, uint32_t controlFlags) {
    termios2 settings{};
    if (ioctl(master_, TCGETS2, &settings) != 0)
        Fail("TCGETS2");
    // The bits are added to the settings just read, so the speed and the other flags go back
    // unchanged; this cannot switch a flag off.
    settings.c_iflag |= inputFlags;
    settings.c_cflag |= controlFlags;
    if (ioctl(master_, TCSETS2, &settings) != 0)
        Fail("TCSETS2");
}

size_t OpenDescriptorCount() {
    size_t count = 0;
    // The descriptor that the listing itself holds on the directory is counted too, so compare one
    // count with another rather than with a fixed number.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}
