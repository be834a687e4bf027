// A log that another writer holds longer than the two seconds the console waits for it, or that
// cannot be opened at all: a send has gone out on the line before its record fails and the error
// is shown; a received byte's record fails silently and costs the byte only its lower-pane entry.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLineEdit>
#include <filesystem>

#include "CaseName.h"
#include "ConsoleFixture.h"
#include "FileSizeLimit.h"
#include "LogFile.h"
#include "ui_VarloConsoleMain.h"

namespace {

using namespace std::chrono_literals;

// Another copy of the program in the middle of a long append, as the log's lock shows it.
class HeldLock {
public:
    explicit HeldLock(const std::string& file)
        : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
            throw std::runtime_error("cannot lock " + file);
    }
    ~HeldLock() { ::close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

class LogFault : public ConsoleFixture {
protected:
    void SetUp() override {
        WriteSettings(PortsSection() + "[Settings]\r\nClearData=0\r\n");
        Start();
        Form().ChkBxLog->setChecked(true);
    }
    QString OpenError() const {
        return QString::fromStdString("Cannot open file " + LogFile()) + ".";
    }
};

struct LogObstacle {
    const char* name;
    bool held;  // else a folder stands in place of the file
};

void PrintTo(const LogObstacle& obstacle, std::ostream* out) {
    *out << obstacle.name;
}

class LogNotOpened : public LogFault, public testing::WithParamInterface<LogObstacle> {};

// Once the obstacle is gone, the next send writes its record.
TEST_P(LogNotOpened, SendGoesOutAndThenReportsTheLogItCouldNotOpen) {
    std::unique_ptr<HeldLock> held;
    if (GetParam().held) {
        held = std::make_unique<HeldLock>(LogFile());
    } else {
        std::filesystem::create_directory(LogFile());
    }
    Form().ETerminal->setEditText("148, 0");
    const auto start = std::chrono::steady_clock::now();
    Form().BTerminal->click();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(pty_.ReadMaster(2, kLinePatience), (std::vector<uint8_t>{148, 0}));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], OpenError());
    // The rest of the send is skipped: the line is not selected.
    EXPECT_FALSE(Form().ETerminal->lineEdit()->hasSelectedText());
    if (GetParam().held) {
        EXPECT_GE(took, 1900ms);  // another copy's append gets its two seconds
    }

    held.reset();
    std::filesystem::remove_all(LogFile());
    Form().BTerminal->click();
    EXPECT_EQ(ReadBytes(LogFile()), "\n\rsend 148,0\n\r");
}

INSTANTIATE_TEST_SUITE_P(Obstacles, LogNotOpened,
                         testing::Values(LogObstacle{"held by another writer", true},
                                         LogObstacle{"a folder in place of the file", false}),
                         RowName());

TEST_F(LogFault, ReceivedByteWhoseRecordFailsIsShownInTheDecimalPaneOnlyAndSilently) {
    {
        const HeldLock held(LogFile());
        pty_.WriteMaster({191});
        ASSERT_TRUE(WaitFor([&] { return Form().LDecTerminal->toPlainText() == "191 "; }));
        // The byte's display, the record's failed wait included, has run to its end.
        SpinEvents(100ms);
        EXPECT_EQ(Form().LHexTerminal->toPlainText(), QString());
    }
    pty_.WriteMaster({10});
    ASSERT_TRUE(WaitFor([&] { return Form().LHexTerminal->toPlainText() == "0A "; }));
    EXPECT_EQ(Form().LDecTerminal->toPlainText(), QString("191 010 "));
    EXPECT_EQ(ReadBytes(LogFile()), "0A ");
    EXPECT_TRUE(errors_.empty());
}

// A log on a full disk: each record is written whole or not at all, the engineer is told once
// in the error box until a record is written again, and the console goes on: the send runs to
// its end, received bytes are shown in both panes.
TEST_F(LogFault, FullDiskCutsNoRecordAndIsToldOnceWhileTheConsoleGoesOn) {
    WriteBytes(LogFile(), "start");
    Form().ETerminal->setEditText("191");
    Form().BTerminal->click();
    EXPECT_EQ(pty_.ReadMaster(1, kLinePatience), std::vector<uint8_t>{191});
    const std::string before = "start\n\rsend 191\n\r";  // 17 bytes
    ASSERT_EQ(ReadBytes(LogFile()), before);
    const QString failure = QString::fromStdString("Cannot write to file " + LogFile()) + ".";
    {
        const FileSizeLimit disk(20);
        Form().ETerminal->setEditText("148, 0");
        Form().BTerminal->click();
        EXPECT_EQ(pty_.ReadMaster(2, kLinePatience), (std::vector<uint8_t>{148, 0}));
        EXPECT_TRUE(Form().ETerminal->lineEdit()->hasSelectedText()) << "the send stopped";
        pty_.WriteMaster({1, 2, 3});
        ASSERT_TRUE(WaitFor([&] { return Form().LHexTerminal->toPlainText() == "01 02 03 "; }));
        SpinEvents(100ms);
        EXPECT_EQ(errors_, std::vector<QString>{failure});
        EXPECT_EQ(ReadBytes(LogFile()), before);
    }
    pty_.WriteMaster({4});
    ASSERT_TRUE(WaitFor([&] { return Form().LHexTerminal->toPlainText() == "01 02 03 04 "; }));
    EXPECT_EQ(ReadBytes(LogFile()), before + "04 ");
    {
        const FileSizeLimit disk(20);
        pty_.WriteMaster({5, 6});
        ASSERT_TRUE(
            WaitFor([&] { return Form().LHexTerminal->toPlainText() == "01 02 03 04 05 06 "; }));
        SpinEvents(100ms);
    }
    EXPECT_EQ(errors_, (std::vector<QString>{failure, failure}));
    EXPECT_EQ(ReadBytes(LogFile()), before + "04 ");
}

}  // namespace
