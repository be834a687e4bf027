// What the console shows and logs of received bytes: batches handed over at any split show
// exactly what a byte-by-byte display shows; the reader reads on within its bound while the
// window is busy, and a close never waits for either; the log records the replies that reached
// the console before the command that follows them.
#include <unistd.h>

#include <QCoreApplication>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "CommPorts.h"
#include "ConsoleFixture.h"
#include "ConsolePeer.h"
#include "LogFile.h"
#include "PaneReference.h"
#include "PaneView.h"
#include "ReceiveDisplay.h"
#include "ReceiveHandOver.h"
#include "SettingsText.h"
#include "TempFolder.h"
#include "TrafficLog.h"

namespace {

using namespace std::chrono_literals;

std::u16string WidgetPaneText(const PaneView* pane) {
    return pane->PaneText();
}

class ReceiveDisplay : public ConsoleFixture {
protected:
    void SetUp() override {
        WriteSettings(PortsSection() +
                      "[Settings]\r\nShiftData=1\r\nBufSize=16\r\nGroupSize=8\r\n");
        Start();
        // The test hands the batches over itself.
        QTest::mouseClick(Form().ChkBxPortOpen, Qt::LeftButton);
    }
};

TEST_F(ReceiveDisplay, BatchesShowWhatByteByByteDisplayShows) {
    std::mt19937 random(20261216);
    const PaneWindow window{true, 16, 8};
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        Console().BtnClearClick();
        PaneReference decimal, lower;
        std::string expectedLog;
        Form().ChkBxLog->setChecked(round % 2 == 0);
        std::filesystem::remove(LogFile());
        for (int batchNo = 0; batchNo < 12; ++batchNo) {
            const bool ascii = random() % 3 == 0;
            (ascii ? Form().RdGrpTypeOutputAscii : Form().RdGrpTypeOutputHex)->setChecked(true);
            std::vector<uint8_t> batch(random() % 40 + 1);
            for (uint8_t& b : batch)
                b = random() % 4 == 0 ? "\r\n\0 "[random() % 4] : random() % 256;
            Console().ShowBytes(batch);
            for (uint8_t b : batch) {
                decimal.AppendDecimal(b, window);
                ascii ? lower.AppendCharacter(b) : lower.AppendHex(b, window);
            }
            if (Form().ChkBxLog->isChecked())
                expectedLog += ReceiveRecord(batch.data(), batch.size());
            ASSERT_EQ(WidgetPaneText(Form().LDecTerminal), decimal.Text()) << "batch " << batchNo;
            ASSERT_EQ(WidgetPaneText(Form().LHexTerminal), lower.Text()) << "batch " << batchNo;
        }
        EXPECT_EQ(ReadBytes(LogFile()), expectedLog);
    }
}

TEST_F(ReceiveDisplay, TextTypedIntoAPaneCountsLikeEntries) {
    Form().LDecTerminal->setPlainText("typed\nline");  // 12 characters: three entries' worth
    PaneReference expected(u"typed\r\nline");
    const std::vector<uint8_t> batch(30, 7);
    Console().ShowBytes(batch);
    for (uint8_t b : batch)
        expected.AppendDecimal(b, PaneWindow{true, 16, 8});
    EXPECT_EQ(WidgetPaneText(Form().LDecTerminal), expected.Text());
}

TEST_F(ReceiveDisplay, UnloggableBatchMissesOnlyItsLowerPaneEntries) {
    Form().ChkBxLog->setChecked(true);
    std::filesystem::create_directory(LogFile());  // a log that cannot be opened
    EXPECT_ANY_THROW(Console().ShowBytes({1, 2}));
    EXPECT_EQ(Form().LDecTerminal->toPlainText(), QString("001 002 "));
    EXPECT_EQ(Form().LHexTerminal->toPlainText(), QString());
}

// The display on its own, on two panes of no window.
TEST(ReceiveDisplayOnItsOwn, ShowsDecimalThenLogsThenShowsTheLowerPaneAsChosen) {
    TempFolder folder;
    const std::string logFile = (folder.path() / "VarloConsole.log").string();
    PaneView decimal, lower;
    TrafficLog log(
        {logFile, logFile + ".trace"}, [] { return true; }, [] { return TrafficLog::Line{}; });
    const ::ReceiveDisplay display(decimal, lower, log);
    const PaneWindow window{true, 16, 8};

    display.Show({65, 10}, window, LowerPaneMode::Hex);
    display.Show({66}, window, LowerPaneMode::Ascii);
    EXPECT_EQ(decimal.toPlainText(), QString("065 010 066 "));
    EXPECT_EQ(lower.toPlainText(), QString("41 0A B"));
    EXPECT_EQ(ReadBytes(logFile), "41 0A 42 ");

    std::filesystem::remove(logFile);
    std::filesystem::create_directory(logFile);  // a log that cannot be opened
    EXPECT_ANY_THROW(display.Show({67}, window, LowerPaneMode::Hex));
    EXPECT_EQ(decimal.toPlainText(), QString("065 010 066 067 "));
    EXPECT_EQ(lower.toPlainText(), QString("41 0A B"));

    display.Clear();
    EXPECT_EQ(decimal.toPlainText(), QString());
    EXPECT_EQ(lower.toPlainText(), QString());
}

std::vector<uint8_t> NumberedStream(size_t size) {
    std::vector<uint8_t> stream(size);
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return stream;
}

std::string ReceiveRecordOf(const std::vector<uint8_t>& bytes) {
    return ReceiveRecord(bytes.data(), bytes.size());
}

// The console on a line, logging, its display paced by the test's frames: the first byte shows
// at once, the window having been idle; from then on what the reader takes waits in the
// hand-over until the test runs a frame, as it does while the window is busy.
class ReceiveOnHeldFrames : public ConsoleFixture {
protected:
    static constexpr uint8_t kFirst = 0x55;

    void SetUp() override {
        WriteSettings(PortsSection());
        UseTestFrameClock();
        Start();
        Form().ChkBxLog->setChecked(true);
        pty_.WriteMaster({kFirst});
        ASSERT_TRUE(WaitFor([this] { return ReadBytes(LogFile()) == ReceiveRecordOf({kFirst}); }));
    }

    void RunFrame() {
        frameTime_.AdvanceTo(frameTime_.now + ReceiveHandOver::kFrame);
        QCoreApplication::processEvents();
    }

    // The reader has left bytes in the hand-over, and the window asked for the frame that shows
    // them.
    bool BytesWaitForAFrame() {
        return WaitFor([this] { return frameTime_.dueAt.has_value(); });
    }
    bool ReaderWaitsForTheWindow() {
        return WaitFor([this] { return ConsolePeer(Console()).ReaderWaitsForWindow(); },
                       std::chrono::seconds(20));
    }
};

// The far end of the line on a thread of its own: writes a stream into the pty master as fast
// as the line takes it, while the GUI thread runs the test's frames or holds them.
class LineWriter {
public:
    LineWriter(int master, std::vector<uint8_t> stream, std::function<void()> runFrame)
        : stream_(std::move(stream)),
          runFrame_(std::move(runFrame)),
          thread_([this, master] { Write(master); }) {}
    ~LineWriter() {
        // After a failure the window may still have to take bytes before the last can be written.
        while (!Ended())
            runFrame_();
        thread_.join();
    }

private:
    bool Ended() {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, std::chrono::milliseconds(10), [this] { return done_; });
    }

    void Write(int master) {
        constexpr size_t kChunk = 1024;
        size_t written = 0;
        while (written < stream_.size()) {
            const ssize_t put =
                write(master, stream_.data() + written, std::min(kChunk, stream_.size() - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            written += static_cast<size_t>(put);
        }
        std::lock_guard lock(mutex_);
        done_ = true;
        ended_.notify_all();
    }

    const std::vector<uint8_t> stream_;
    const std::function<void()> runFrame_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

// What the hand-over holds and a little more: the reader fills the hand-over and waits for room,
// the rest waits in the driver's queue, which takes that much.
constexpr size_t kInTheDriver = 100;
constexpr size_t kHandOverAndDriver = ReceiveHandOver::kCapacity + kInTheDriver;

TEST_F(ReceiveOnHeldFrames, TheReaderReadsOnWhileTheWindowIsBusyAndLosesNothingBeyondItsBound) {
    const std::vector<uint8_t> stream = NumberedStream(4 * ReceiveHandOver::kCapacity);
    LineWriter writer(pty_.MasterFd(), stream, [this] { RunFrame(); });
    // While the window takes nothing, the reader fills the hand-over and no more: the rest waits
    // in the driver's queue and then on the writer.
    ASSERT_TRUE(ReaderWaitsForTheWindow());
    EXPECT_TRUE(WaitFor([this] { return ConsolePeer(Console()).Port()->BytesWaiting() > 0; }));
    const std::string expectedLog = ReceiveRecordOf({kFirst}) + ReceiveRecordOf(stream);
    ASSERT_TRUE(WaitFor(
        [&] {
            RunFrame();
            return ReadBytes(LogFile()).size() >= expectedLog.size();
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(ReadBytes(LogFile()), expectedLog);
}

TEST_F(ReceiveOnHeldFrames, ClosingWhileTheReaderWaitsForRoomEndsAtOnce) {
    pty_.WriteMaster(NumberedStream(kHandOverAndDriver));
    ASSERT_TRUE(ReaderWaitsForTheWindow());
    EXPECT_TRUE(Console().close());
    EXPECT_EQ(ConsolePeer(Console()).Port(), nullptr);
}

TEST_F(ReceiveOnHeldFrames, ClosingWithBytesGatheredButNotShownDoesNotHang) {
    pty_.WriteMaster({1, 2, 3});
    ASSERT_TRUE(BytesWaitForAFrame());
    EXPECT_TRUE(Console().close());
    EXPECT_EQ(ConsolePeer(Console()).Port(), nullptr);
}

// The log keeps the line's order: the replies that reached the console before a command are
// recorded before it, wherever they wait, the window showing them at once.
class SendAfterReplies : public ReceiveOnHeldFrames {
protected:
    void ExpectRecordedBeforeTheCommand(const std::vector<uint8_t>& replies) {
        Form().ETerminal->setEditText("191");
        Console().BTerminalClick();
        const uint8_t command = 191;
        EXPECT_EQ(ReadBytes(LogFile()),
                  ReceiveRecordOf({kFirst}) + ReceiveRecordOf(replies) + SendRecord(&command, 1));
        EXPECT_EQ(pty_.ReadMaster(1, std::chrono::seconds(5)), std::vector<uint8_t>{command});
    }
};

TEST_F(SendAfterReplies, RepliesWaitingForAFrameAreRecordedFirst) {
    const std::vector<uint8_t> replies = {0xBF, 0x0A};
    pty_.WriteMaster(replies);
    ASSERT_TRUE(BytesWaitForAFrame());
    ExpectRecordedBeforeTheCommand(replies);
}

TEST_F(SendAfterReplies, RepliesStillInTheDriverAreRecordedFirst) {
    const std::vector<uint8_t> replies = NumberedStream(kHandOverAndDriver);
    pty_.WriteMaster(replies);
    ASSERT_TRUE(ReaderWaitsForTheWindow());
    ASSERT_TRUE(
        WaitFor([this] { return ConsolePeer(Console()).Port()->BytesWaiting() == kInTheDriver; }));
    ExpectRecordedBeforeTheCommand(replies);
}

TEST_F(SendAfterReplies, RepliesWaitingForAFrameAreRecordedBeforeASearchsProbes) {
    const std::vector<uint8_t> replies = {0xBF, 0x0A};
    pty_.WriteMaster(replies);
    ASSERT_TRUE(BytesWaitForAFrame());
    Form().N2->trigger();  // returns when the search has ended
    const uint8_t probe = 191;
    EXPECT_TRUE(ReadBytes(LogFile()).starts_with(ReceiveRecordOf({kFirst}) +
                                                 ReceiveRecordOf(replies) + SendRecord(&probe, 1)));
}

class ReceiveFromLine : public ConsoleFixture {};

TEST_F(ReceiveFromLine, EveryByteOfAFastStreamIsShownInOrder) {
    WriteSettings(PortsSection() + "[Settings]\r\nBufSize=100000\r\n");
    Start();
    Form().ChkBxLog->setChecked(true);
    std::vector<uint8_t> stream(3000);
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<uint8_t>(i * 7);
    pty_.WriteMaster(stream);
    const std::string expectedLog = ReceiveRecord(stream.data(), stream.size());
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(LogFile()).size() == expectedLog.size(); }));
    EXPECT_EQ(ReadBytes(LogFile()), expectedLog);
}

TEST_F(ReceiveFromLine, FarSideGoingAwayClosesThePortAndItComesBack) {
    WriteSettings(PortsSectionOf({{"COM1", folder_ / "line"}}));
    pty_.LinkAs(folder_ / "line");
    Start();
    ASSERT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
    pty_.CloseMaster();
    // An unplugged adapter's device node goes with it; a link left behind could
    // name another test's new pseudo-terminal once its number is reused.
    std::filesystem::remove(folder_ / "line");
    EXPECT_TRUE(WaitFor([&] { return !ConsolePeer(Console()).Port()->IsOpen(); }));
    EXPECT_TRUE(errors_.empty());

    Pty replacement;
    replacement.LinkAs(folder_ / "line");
    EXPECT_TRUE(WaitFor([&] { return ConsolePeer(Console()).Port()->IsOpen(); }));
    replacement.WriteMaster({42});
    EXPECT_TRUE(WaitFor([&] { return Form().LDecTerminal->toPlainText() == "042 "; }));
}

}  // namespace
