// The timed read of a tty, on a pseudo-terminal whose slave is raw, with a clock that the test
// moves past the deadline: what a loaded machine does to a reader that is late to look.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "PosixRead.h"
#include "Pty.h"

namespace {

using Clock = std::chrono::steady_clock;

// The clock of a reader that was held up for an hour right after it set its deadline.
Clock::time_point AnHourLate() {
    return Clock::now() + std::chrono::hours(1);
}

class RawSlave {
public:
    explicit RawSlave(const Pty& pty) : fd_(open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY)) {
        termios settings{};
        if (fd_ < 0 || tcgetattr(fd_, &settings) != 0)
            throw std::runtime_error("cannot open the pty's slave");
        cfmakeraw(&settings);
        tcsetattr(fd_, TCSANOW, &settings);
    }
    ~RawSlave() { close(fd_); }
    RawSlave(const RawSlave&) = delete;
    RawSlave& operator=(const RawSlave&) = delete;

    int Fd() const { return fd_; }

    // Bytes written on the master reach the slave through a worker of the kernel, a moment later.
    bool Holds(int count) const {
        const Clock::time_point deadline = Clock::now() + kLinePatience;
        int waiting = 0;
        while (ioctl(fd_, FIONREAD, &waiting) == 0 && waiting < count) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return waiting >= count;
    }

private:
    int fd_;
};

struct LateRead {
    const char* name;
    size_t waiting;  // bytes the driver holds when the read begins
    uint32_t asked;
    ReadEnd end;
};

void PrintTo(const LateRead& row, std::ostream* out) {
    *out << row.name;
}

class PosixReadLate : public testing::TestWithParam<LateRead> {};

TEST_P(PosixReadLate, TakesWhatArrivedInTimeThoughItLooksAfterTheDeadline) {
    const LateRead& row = GetParam();
    Pty pty;
    const RawSlave slave(pty);
    std::vector<uint8_t> sent(row.waiting);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i + 1);
    pty.WriteMaster(sent);
    ASSERT_TRUE(slave.Holds(static_cast<int>(sent.size())));

    std::vector<uint8_t> buffer(row.asked);
    uint32_t read = 0;
    EXPECT_EQ(ReadBefore(slave.Fd(), buffer.data(), row.asked, read, Clock::now(), AnHourLate),
              row.end);
    buffer.resize(read);
    EXPECT_EQ(buffer, sent);
}

INSTANTIATE_TEST_SUITE_P(Lines, PosixReadLate,
                         testing::Values(LateRead{"all_in", 3, 3, ReadEnd::Complete},
                                         LateRead{"some_in", 2, 5, ReadEnd::TimedOut},
                                         LateRead{"none_in", 0, 1, ReadEnd::TimedOut}),
                         RowName());

TEST(PosixRead, AHangUpEndsTheReadAtOnce) {
    Pty pty;
    const RawSlave slave(pty);
    pty.CloseMaster();
    uint8_t byte = 0;
    uint32_t read = 0;
    EXPECT_EQ(ReadBefore(slave.Fd(), &byte, 1, read, std::nullopt), ReadEnd::HungUp);
    EXPECT_EQ(read, 0u);
}

}  // namespace
