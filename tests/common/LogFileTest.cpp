/*
 * Checks the name of the log, the text of its records and the way WriteLog appends them to a file.
 * Some tests put another handle's lock or a file-size limit in its way: a record waits for the
 * other writer, is given up after about two seconds, and is stored whole or not at all. Failing to
 * open or create the file throws, while failing to write the record is reported to the handler set
 * with SetLogWriteFailureHandler.
 */
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "FileIo.h"
#include "LogFile.h"
#include "TempFolder.h"
#ifndef _WIN32
#include "FileSizeLimit.h"
#endif

namespace {

using namespace std::chrono_literals;

std::string Send(std::initializer_list<uint8_t> bytes) {
    return SendRecord(std::data(bytes), bytes.size());
}

std::string Receive(std::initializer_list<uint8_t> bytes) {
    return ReceiveRecord(std::data(bytes), bytes.size());
}

// An executable's file name and the name of its log.
struct LogNameRow {
    const char* name;
    const char* log;
};

void PrintTo(const LogNameRow& row, std::ostream* out) {
    *out << "executable " << row.name;
}

// A dot counts only in the last part of the path: my.dir is left alone and b.c.d loses just .d.
// The name .hidden is extension from its first character, so /a/.log remains.
const LogNameRow kLogNames[] = {
    {"/opt/varlo/VarloConsole", "/opt/varlo/VarloConsole.log"},
    {"/opt/varlo/VarloConsole.exe", "/opt/varlo/VarloConsole.log"},
    {"/opt/my.dir/console", "/opt/my.dir/console.log"},
    {"/a/b.c.d", "/a/b.c.log"},
    {"/a/trailing.", "/a/trailing.log"},
    {"/a/.hidden", "/a/.log"},
    {"console", "console.log"},
    {"console.exe", "console.log"},
    {"C:\\Tools\\console.exe", "C:\\Tools\\console.log"},
};

class LogFileNameOf : public testing::TestWithParam<LogNameRow> {};

TEST_P(LogFileNameOf, ExecutableTakesTheLogExtension) {
    EXPECT_EQ(LogFileName(GetParam().name), GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(Executables, LogFileNameOf, testing::ValuesIn(kLogNames), RowName());

// Sent bytes are decimal, joined by commas and framed by line breaks. Received bytes are two
// upper-case hexadecimal digits and a space with no line break, so successive records run on in
// one line.
TEST(LogFile, RecordsHaveTheirFixedForm) {
    EXPECT_EQ(Send({148, 0}), "\n\rsend 148,0\n\r");
    EXPECT_EQ(Send({}), "\n\rsend \n\r");
    EXPECT_EQ(Send({0, 5, 255}), "\n\rsend 0,5,255\n\r");
    EXPECT_EQ(Receive({0, 10, 255}), "00 0A FF ");
    EXPECT_EQ(Receive({191}), "BF ");
    EXPECT_EQ(Receive({}), "");
}

class LogFileOnDisk : public testing::Test {
protected:
    TempFolder folder;
    const std::string log = folder / "VarloConsole.log";
};

TEST_F(LogFileOnDisk, FirstRecordCreatesTheFileLaterOnesAppend) {
    WriteLog(log, Send({191}));
    EXPECT_EQ(ReadBytes(log), "\n\rsend 191\n\r");
    WriteLog(log, Receive({191}));
    WriteLog(log, Send({148, 0}));
    WriteLog(log, Receive({1, 2}));
    EXPECT_EQ(ReadBytes(log), "\n\rsend 191\n\rBF \n\rsend 148,0\n\r01 02 ");
}

TEST_F(LogFileOnDisk, DeletedFileIsCreatedAnew) {
    WriteLog(log, "old");
    std::filesystem::remove(log);
    WriteLog(log, "new");
    EXPECT_EQ(ReadBytes(log), "new");
}

TEST_F(LogFileOnDisk, UnopenableFileIsAnOpenError) {
    // A folder of that name exists, so the failure belongs to opening and not to creating.
    std::filesystem::create_directory(log);
    try {
        WriteLog(log, "x");
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.what(), "Cannot open file " + log);
    }
}

TEST_F(LogFileOnDisk, UncreatableFileIsACreateErrorWithTheFullName) {
    // The parent folder does not exist. The call gets a relative name, but the error has to give
    // the absolute one.
    const std::string relative = "no-such-folder-" + folder.path().filename().string() + "/a.log";
    try {
        WriteLog(relative, "x");
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.what(), "Cannot create file " + Utf8Name(std::filesystem::absolute(relative)));
    }
}

// Stands for another copy of the program in the middle of an append: the lock is taken on a
// handle of its own, as another process would.
class OtherWriter {
public:
    explicit OtherWriter(const std::string& fileName) : file_(OpenOrCreate(fileName)) {
        // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_EQ(file_.TryLock(), File::Lock::Taken);
    }
    void AppendAndRelease(std::string_view bytes) {
        EXPECT_TRUE(file_.SeekToEnd().has_value());
        EXPECT_TRUE(file_.WriteAll(bytes));
        // Closing the handle also gives up the lock, which lets a waiting WriteLog go on.
        EXPECT_TRUE(file_.Close());
    }

private:
    static File OpenOrCreate(const std::string& fileName) {
        File created = File::CreateNew(fileName);
        // Covers both uses below: one test starts without a log, the other with one already
        // written.
        return created.IsOpen() ? std::move(created) : File::OpenExisting(fileName, true);
    }

    File file_;
};

TEST_F(LogFileOnDisk, WaitsForAnotherWriterThenAppendsAfterIt) {
    OtherWriter other(log);
    auto release = std::async(std::launch::async, [&] {
        // The pause is far below the two-second limit but leaves WriteLog time to meet the lock.
        // The other text is appended after the pause, so WriteLog has to find the end of the file
        // once it holds the lock; an end found earlier would be 0 and BF would overwrite OTHER.
        std::this_thread::sleep_for(300ms);
        other.AppendAndRelease("OTHER ");
    });
    WriteLog(log, Receive({191}));
    release.get();
    EXPECT_EQ(ReadBytes(log), "OTHER BF ");
}

TEST_F(LogFileOnDisk, GivesUpAfterTwoSecondsWithAnOpenError) {
    WriteLog(log, "kept");
    OtherWriter other(log);
    const auto start = std::chrono::steady_clock::now();
    try {
        WriteLog(log, "lost");
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.what(), "Cannot open file " + log);
    }
    // The bound is a little under two seconds to leave room for the timing of the waits.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    EXPECT_EQ(ReadBytes(log), "kept");
}

#ifndef _WIN32
class LogFileOnAFullDisk : public LogFileOnDisk {
protected:
    void SetUp() override {
        SetLogWriteFailureHandler([this](const std::string& message) { told.push_back(message); });
    }
    // The handler holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { SetLogWriteFailureHandler(nullptr); }

    std::vector<std::string> told;
};

TEST_F(LogFileOnAFullDisk, RecordIsWrittenWholeOrNotAtAllAndTheFailureIsToldOnce) {
    WriteLog(log, "kept");
    const std::string failure = "Cannot write to file " + log;
    {
        // The file holds 4 bytes, so 6 are left. A record that does not fit must not leave its
        // first 6 bytes behind.
        const FileSizeLimit disk(10);
        WriteLog(log, Send({148, 0}));  // 14 bytes: 6 would fit
        EXPECT_EQ(ReadBytes(log), "kept");
        EXPECT_EQ(told, std::vector<std::string>{failure});
        WriteLog(log, Send({1}));  // 10 bytes
        EXPECT_EQ(told.size(), 1u) << "told again before a record was written";

        // This success ends the silence, so the next failure is told again and the count becomes
        // 2.
        WriteLog(log, Receive({1, 2}));  // fits exactly
        EXPECT_EQ(ReadBytes(log), "kept01 02 ");
        WriteLog(log, Receive({3}));  // nothing fits
        EXPECT_EQ(ReadBytes(log), "kept01 02 ");
        EXPECT_EQ(told, (std::vector<std::string>{failure, failure}));
    }
    // The limit's block has ended, so the record is stored and nothing more is told.
    WriteLog(log, Receive({4}));
    EXPECT_EQ(ReadBytes(log), "kept01 02 04 ");
    EXPECT_EQ(told.size(), 2u);
}
#endif

TEST(FullPath, RelativeNamesStartAtTheWorkingFolder) {
    const std::string absolute = Utf8Name(std::filesystem::current_path() / "a" / "b.ini");
    // A name that is already absolute comes back unchanged.
    EXPECT_EQ(FullPath(absolute), absolute);
    EXPECT_EQ(FullPath("b.ini"), Utf8Name(std::filesystem::current_path() / "b.ini"));
}

}  // namespace
