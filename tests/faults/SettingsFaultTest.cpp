// Settings files that were edited by hand, broken, or cut off by a writer that died: the console
// starts as it would with the values it can read, or says clearly what it refuses, and it never
// crashes or hangs, thousands of history entries included (how long start-up and close take is
// measured by bench/StartupBench.cpp, not here).
#include <sys/stat.h>

#include <QScreen>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "ChildProcess.h"
#include "CommPorts.h"
#include "ConsoleFixture.h"
#include "ConsolePeer.h"
#include "HistoryFile.h"
#include "IniFile.h"
#include "ui_VarloConsoleMain.h"

namespace {

std::string RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random() % 4 == 0 ? "\r\n[]=\0"[random() % 6] : random() % 256);
    return bytes;
}

std::string ManyHistoryEntries() {
    std::string section = "[ETerminal]\r\n";
    for (int i = 0; i < kHistoryEntries; ++i)
        section += "Item" + std::to_string(i) + "=" + std::to_string(i % 256) + ", 0\r\n";
    return section;
}

struct BadSettings {
    const char* name;
    std::string settings;             // what follows the Ports section, in code page 1251
    std::vector<std::string> errors;  // the messages of the start-up, in order
    std::function<void(TVarloForm&)> check;
};

void PrintTo(const BadSettings& row, std::ostream* out) {
    *out << row.name;
}

const std::string kParityRefused =
    "Ошибка порта COM1: Символ %s не поддерживается в качестве указателя четности.";

std::string WithLetter(const std::string& pattern, const std::string& letter) {
    std::string text = pattern;
    return text.replace(text.find("%s"), 2, letter);
}

const BadSettings kBadSettings[] = {
    {"garbage before and after the sections",
     RandomBytes(20000, 1) + "\r\n[Settings]\r\nBufSize=77\r\n" + RandomBytes(20000, 2),
     {},
     [](TVarloForm& console) {
         EXPECT_EQ(ConsolePeer(console).BufSize(), 77);
         EXPECT_EQ(ConsolePeer(console).Port()->GetBaudRate(), 38400);
     }},
    {"a line of a megabyte without a line end",
     "[Settings]\r\nGroupSize=5\r\nPortName=" + std::string(1 << 20, 'x'),
     {"Ошибка порта COM1: Порт " + std::string(255, 'X') + " не поддерживается."},
     [](TVarloForm& console) { EXPECT_EQ(ConsolePeer(console).GroupSize(), 5); }},
    {"a port name of 300 Cyrillic letters",
     "[Settings]\r\nPortName=" + std::string(300, '\xDF') + "\r\n",
     {[] {
         std::string letters;
         for (int i = 0; i < 255; ++i)
             letters += "Я";
         return "Ошибка порта COM1: Порт " + letters + " не поддерживается.";
     }()},
     [](TVarloForm& console) { EXPECT_EQ(ConsolePeer(console).Port()->GetPortName(), "COM1"); }},
    {"huge values",
     "[Form]\r\nTop=2147483647\r\nLeft=-2147483648\r\nWidth=2147483647\r\nHeight=2147483647\r\n"
     "[Settings]\r\nBufSize=2147483647\r\nGroupSize=2147483647\r\nShiftData=1\r\n"
     "ReadTimeOut=2147483647\r\nbaudRate=2147483647\r\nStopBits=2147483647\r\n",
     {},
     [](TVarloForm& console) {
         EXPECT_LE(console.OuterGeometry().top(), INT16_MAX);
         EXPECT_GE(console.OuterGeometry().left(), INT16_MIN);
         // No larger than the desktop, as Windows keeps a window.
         const QSize desktop = console.screen()->virtualSize();
         EXPECT_LE(console.OuterGeometry().width(), std::max(desktop.width(), 300));
         EXPECT_LE(console.OuterGeometry().height(), std::max(desktop.height(), 300));
         EXPECT_EQ(ConsolePeer(console).BufSize(), INT32_MAX);
         EXPECT_EQ(ConsolePeer(console).GroupSize(), INT32_MAX);
         EXPECT_EQ(ConsolePeer(console).Port()->GetStopBits(), 0);
     }},
    {"numbers beyond the integer range",
     "[Settings]\r\nBufSize=99999999999\r\nGroupSize=-2147483649\r\nbaudRate=$1FFFFFFFF\r\n",
     {},
     [](TVarloForm& console) {
         EXPECT_EQ(ConsolePeer(console).BufSize(), 1000);
         EXPECT_EQ(ConsolePeer(console).GroupSize(), 1000);
         EXPECT_EQ(ConsolePeer(console).Port()->GetBaudRate(), 38400);
     }},
    {"negative sizes with the window on",
     "[Settings]\r\nBufSize=-5\r\nGroupSize=-7\r\nShiftData=1\r\n",
     {},
     [](TVarloForm& console) {
         EXPECT_EQ(ConsolePeer(console).BufSize(), -5);
         EXPECT_EQ(ConsolePeer(console).GroupSize(), -7);
     }},
    {"a group size of 0 with the window on",
     "[Settings]\r\nBufSize=0\r\nGroupSize=0\r\nShiftData=1\r\n",
     {},
     [](TVarloForm& console) { EXPECT_EQ(ConsolePeer(console).GroupSize(), 0); }},
    {"an empty parity",
     "[Settings]\r\nparity=\r\n",
     {},
     [](TVarloForm& console) { EXPECT_EQ(ConsolePeer(console).Port()->GetParity(), 'N'); }},
    {"a parity of a capital Cyrillic letter",
     "[Settings]\r\nparity=\xC5\xE2\xE5\xED\r\n",
     {WithLetter(kParityRefused, "Е")},
     [](TVarloForm& console) { EXPECT_EQ(ConsolePeer(console).Port()->GetParity(), 'N'); }},
    {"a parity of a small Cyrillic letter",
     "[Settings]\r\nparity=\xEE\r\n",
     {WithLetter(kParityRefused, "о")},
     [](TVarloForm& console) { EXPECT_EQ(ConsolePeer(console).Port()->GetParity(), 'N'); }},
    {"thousands of history entries",
     ManyHistoryEntries(),
     {},
     [](TVarloForm& console) {
         ASSERT_EQ(ConsolePeer(console).Form()->ETerminal->count(), kHistoryEntries);
         EXPECT_EQ(ConsolePeer(console).Form()->ETerminal->itemText(kHistoryEntries - 1), "31, 0");
     }},
};

class BadSettingsFile : public ConsoleFixture, public testing::WithParamInterface<BadSettings> {};

// Every row's console must show the bytes it receives, whatever the window settings say.
TEST_P(BadSettingsFile, StartsAsTheReadableValuesSayAndCloses) {
    const BadSettings& row = GetParam();
    WriteSettings(PortsSection() + row.settings);

    Start();

    std::vector<std::string> errors;
    for (const QString& error : errors_)
        errors.push_back(error.toStdString());
    EXPECT_EQ(errors, row.errors);
    row.check(Console());
    if (row.errors.empty()) {
        pty_.WriteMaster({1, 2, 3});
        EXPECT_TRUE(
            WaitFor([&] { return Form().LDecTerminal->toPlainText().endsWith("001 002 003 "); }));
    }

    EXPECT_TRUE(Close());
}

INSTANTIATE_TEST_SUITE_P(Rows, BadSettingsFile, testing::ValuesIn(kBadSettings),
                         [](const testing::TestParamInfo<BadSettings>& info) {
                             return "Row" + std::to_string(info.index);
                         });

// Something that is not a file in the settings file's place (a pipe would keep a read waiting for
// a writer for ever) reads as no file at all, and the close sequence puts a plain file there.
class SettingsPlace : public ConsoleFixture {};

TEST_F(SettingsPlace, PipeInPlaceOfTheFileReadsAsNoFile) {
    ASSERT_EQ(mkfifo(SettingsFile().c_str(), 0644), 0);
    AddKernelPort("ttyUSB0");
    Start();
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(ConsolePeer(Console()).BufSize(), 1000);
    EXPECT_EQ(ConsolePeer(Console()).Port()->GetPortName(), "COM1");
    EXPECT_TRUE(ConsolePeer(Console()).Port()->IsOpen());
    EXPECT_TRUE(Close());
    EXPECT_TRUE(std::filesystem::is_regular_file(SettingsFile()));
    EXPECT_NE(ReadSettings().find("[Form]"), std::string::npos);
}

// A copy of the program killed while it replaces the settings file leaves the old file or the new
// one, complete: the write goes to a temporary file that is renamed over the old one.
TEST(SettingsWriterKilled, FileIsAlwaysTheOldOrTheNewOne) {
    TempFolder folder;
    const std::string file = folder / "VarloConsole.ini";
    std::string versions[2];
    {
        TIniFile ini(file);
        for (int version : {1, 0}) {
            WriteHistoryVersion(ini, version);
            versions[version] = ReadBytes(file);
        }
    }
    std::mt19937 random(66);
    int seen[2] = {0, 0};
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ChildProcess writer({VARLO_FAULT_HELPER, "write-settings", file});
        // The first write finds the file as it is and changes nothing; the second replaces it.
        ASSERT_EQ(writer.ReadLine(), "written");
        ASSERT_EQ(writer.ReadLine(), "written");
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
        writer.Kill();
        const std::string bytes = ReadBytes(file);
        const bool complete = bytes == versions[0] || bytes == versions[1];
        ASSERT_TRUE(complete) << "a torn file of " << bytes.size() << " bytes";
        ++seen[bytes == versions[1]];
    }
    size_t leftovers = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++leftovers;
    std::cout << "versions seen: " << seen[0] << " old, " << seen[1]
              << " new; files in the folder: " << leftovers << "\n";
}

}  // namespace
