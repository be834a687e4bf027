// A pseudo-terminal pair standing in for the serial cable in tests: the program under test
// opens the slave side (by its path or a link to it) as its port, the test plays the far end on
// the master. Never a real serial device. Throws std::runtime_error when the pair cannot be made.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How long a test waits for bytes that are due on a line: a read returns as soon as they are in,
// so the bound only ends a wait for bytes that never come, and leaves room for a loaded machine
// and a sanitizer build.
inline constexpr std::chrono::seconds kLinePatience{30};

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    // Makes a symbolic link to the slave at the path (replacing one that is there); the
    // destructor removes it.
    void LinkAs(const std::string& linkPath);

    // Opens the slave once more and keeps it open until the destructor: with a slave always
    // open, the master never reads as hung up between two openings of the port, and the
    // slave's own state (TIOCGEXCL) can be asked.
    int KeepSlaveOpen();
    // Whether the slave tty is held exclusively (TIOCEXCL); needs KeepSlaveOpen.
    bool SlaveExclusive() const;

    void WriteMaster(const std::vector<uint8_t>& bytes);
    // The bytes that arrive on the master within the time-out, at most count of them.
    std::vector<uint8_t> ReadMaster(size_t count, std::chrono::milliseconds timeout);

    // The bytes that come back on the master before `marker`, each within the time-out; nothing
    // when the marker never comes.
    std::optional<std::vector<uint8_t>> ReadMasterUntil(uint8_t marker,
                                                        std::chrono::milliseconds timeout);

    // The far end goes away: the slave side hangs up.
    void CloseMaster();

    // The slave's settings, asked through the master (TCGETS2); nothing once it is closed.
    struct LineSettings {
        uint32_t speed = 0;  // bit/s
        uint32_t inputFlags = 0;
        uint32_t localFlags = 0;
        uint32_t controlFlags = 0;
    };
    std::optional<LineSettings> SlaveSettings() const;
    std::optional<uint32_t> SlaveSpeed() const;
    // Sets the slave's speed through the master, as another program on the line would; a test
    // marks the line with it to see whether the port was configured again.
    void SetSlaveSpeed(uint32_t speed);
    // Switches these c_iflag and c_cflag bits of the slave on through the master, as stty would.
    void SetSlaveFlags(uint32_t inputFlags, uint32_t controlFlags);

private:
    int master_ = -1;
    int keeper_ = -1;
    std::string slavePath_;
    std::vector<std::string> links_;
};

// The number of descriptors this process has open (entries of /proc/self/fd).
size_t OpenDescriptorCount();
