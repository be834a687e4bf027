// The console's settings in the settings file: what is stored is what the next start-up loads,
// the written and read spellings of a key reaching the same entry, and a file without the keys
// loads the defaults.
#include <gtest/gtest.h>

#include "ConsoleSettings.h"
#include "IniFile.h"
#include "TempFolder.h"

namespace {

class ConsoleSettingsTest : public testing::Test {
protected:
    // The three members are initialised in this order, each from the one before, so they cannot be
    // rearranged.
    TempFolder folder_;
    std::string fileName_ = (folder_.path() / "VarloConsole.ini").string();
    TIniFile file_{fileName_};
};

TEST_F(ConsoleSettingsTest, EmptyFileLoadsTheDefaults) {
    ConsoleSettings loaded;
    // Every field starts at something other than its default, so the checks below pass only if
    // loading really overwrites it.
    loaded.display = DisplaySettings{0, 0, true, false};
    loaded.readTimeOut = 0;
    LoadDisplaySettings(file_, loaded);
    EXPECT_EQ(LoadPortName(file_), "COM1");
    EXPECT_EQ(LoadLineSettings(file_), (LineSettings{38400, 8, 0, 'N'}));
    EXPECT_EQ(loaded.display.bufSize, 1000);
    EXPECT_EQ(loaded.display.groupSize, 1000);
    EXPECT_FALSE(loaded.display.shiftData);
    EXPECT_TRUE(loaded.display.clearData);
    EXPECT_EQ(loaded.readTimeOut, 300);
}

TEST_F(ConsoleSettingsTest, StoredSettingsLoadBackAndTheFileHoldsTheWrittenSpellings) {
    StoreLineSettings(file_, LineSettings{19200, 7, 2, 'E'});
    StorePortName(file_, "COM7");
    StoreDisplaySettings(file_, DisplaySettings{16, -8, true, false});

    // Compares the raw bytes: entries stand in the order they were first stored, lines end in
    // CRLF, and booleans are written as 1 and 0. The stores must have reached the disk by now,
    // while file_ is still open.
    EXPECT_EQ(ReadBytes(fileName_),
              "[Settings]\r\nBaudRate=19200\r\nParity=E\r\ndatabits=7\r\nStopBits=2\r\n"
              "PortName=COM7\r\nBufSize=16\r\nGroupSize=-8\r\nShiftData=1\r\nClearData=0\r\n");
    EXPECT_EQ(LoadPortName(file_), "COM7");
    EXPECT_EQ(LoadLineSettings(file_), (LineSettings{19200, 7, 2, 'E'}));
    ConsoleSettings loaded;
    LoadDisplaySettings(file_, loaded);
    EXPECT_EQ(loaded.display.bufSize, 16);
    // A negative size comes back unchanged, neither clamped nor replaced by the default.
    EXPECT_EQ(loaded.display.groupSize, -8);
    EXPECT_TRUE(loaded.display.shiftData);
    EXPECT_FALSE(loaded.display.clearData);
}

TEST_F(ConsoleSettingsTest, ParityIsTheFirstLetterOfItsValueAndEmptyReadsAsNone) {
    // The letter keeps its case, so "even" gives 'e', not 'E'. The second pass overwrites the same
    // key with an empty value, which gives the default 'N'.
    for (auto [stored, letter] : {std::pair{"even", 'e'}, std::pair{"", 'N'}}) {
        file_.WriteString("Settings", "PARITY", stored);
        EXPECT_EQ(LoadLineSettings(file_).parity, letter) << stored;
    }
}

}  // namespace
