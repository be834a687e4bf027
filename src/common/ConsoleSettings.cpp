/*
 * Moves the console's settings between typed values and the settings file, one group per function.
 * A load asks for a key by its read spelling and passes the built-in default as the fallback,
 * while a store uses the written spelling, so the two may differ in the key table. Values pass
 * through without a range check here. The history is a run of numbered keys whose end is found by
 * reading, since no count is stored.
 */
#include "ConsoleSettings.h"

#include "Cp1251.h"
#include "IniFile.h"

namespace {

using settings_keys::kFormSection;
using settings_keys::kHistorySection;
using settings_keys::kSection;

// Holds the field initialisers of the header, which the loads pass as fallbacks: a file without a
// baud rate yields 38400.
const ConsoleSettings kDefaults;

// What no entry of the history reads as; an entry stored with this text ends it too.
const char* const kNoValue = "No Value";

// Index 0 gives the spelling followed by "0"; loading and storing must number alike for entries to
// be found again.
std::string HistoryKey(const char* spelling, size_t index) {
    return spelling + std::to_string(index);
}

}  // namespace

std::string LoadPortName(const TIniFile& file) {
    return file.ReadString(kSection, settings_keys::kPortName.read, kDefaults.portName);
}

LineSettings LoadLineSettings(const TIniFile& file) {
    const LineSettings& defaults = kDefaults.line;
    LineSettings line;
    line.baudRate = file.ReadInteger(kSection, settings_keys::kBaudRate.read, defaults.baudRate);
    line.dataBits = file.ReadInteger(kSection, settings_keys::kDataBits.read, defaults.dataBits);
    line.stopBits = file.ReadInteger(kSection, settings_keys::kStopBits.read, defaults.stopBits);
    // The letter is a byte of code page 1251, as the port takes it; an empty value has no letter.
    const std::string parity = Utf8ToCp1251(
        file.ReadString(kSection, settings_keys::kParity.read, std::string(1, defaults.parity)));
    // Only the first byte counts, so "Even" reads as E. Testing for empty first keeps the default
    // instead of taking a NUL as the letter.
    line.parity = parity.empty() ? defaults.parity : parity[0];
    return line;
}

// Fills the whole settings object rather than a DisplaySettings because the read timeout, read in
// the middle of this group, lives outside the display part. StoreDisplaySettings does not write
// that timeout.
void LoadDisplaySettings(const TIniFile& file, ConsoleSettings& settings) {
    const DisplaySettings& defaults = kDefaults.display;
    DisplaySettings& display = settings.display;
    display.bufSize = file.ReadInteger(kSection, settings_keys::kBufSize.read, defaults.bufSize);
    display.groupSize =
        file.ReadInteger(kSection, settings_keys::kGroupSize.read, defaults.groupSize);
    settings.readTimeOut =
        file.ReadInteger(kSection, settings_keys::kReadTimeOut.read, kDefaults.readTimeOut);
    display.shiftData = file.ReadBool(kSection, settings_keys::kShiftData.read, defaults.shiftData);
    display.clearData = file.ReadBool(kSection, settings_keys::kClearData.read, defaults.clearData);
}

WindowPlace LoadWindowPlace(const TIniFile& file) {
    return WindowPlace{file.ReadInteger(kFormSection, settings_keys::kLeft.read, 0),
                       file.ReadInteger(kFormSection, settings_keys::kTop.read, 0),
                       file.ReadInteger(kFormSection, settings_keys::kWidth.read, 0),
                       file.ReadInteger(kFormSection, settings_keys::kHeight.read, 0)};
}

// Counts up from 0 and stops at the first gap: with entries 0, 1 and 3 stored, two are returned.
// An empty stored entry differs from the marker and so does not itself end the list.
std::vector<std::string> LoadHistory(const TIniFile& file) {
    std::vector<std::string> entries;
    for (size_t n = 0;; ++n) {
        std::string entry = file.ReadString(
            kHistorySection, HistoryKey(settings_keys::kHistoryItem.read, n), kNoValue);
        if (entry == kNoValue)
            return entries;
        entries.push_back(std::move(entry));
    }
}

void StoreLineSettings(TIniFile& file, const LineSettings& line) {
    file.WriteInteger(kSection, settings_keys::kBaudRate.written, line.baudRate);
    file.WriteString(kSection, settings_keys::kParity.written, std::string(1, line.parity));
    file.WriteInteger(kSection, settings_keys::kDataBits.written, line.dataBits);
    file.WriteInteger(kSection, settings_keys::kStopBits.written, line.stopBits);
}

void StorePortName(TIniFile& file, const std::string& portName) {
    file.WriteString(kSection, settings_keys::kPortName.written, portName);
}

void StoreDisplaySettings(TIniFile& file, const DisplaySettings& display) {
    file.WriteInteger(kSection, settings_keys::kBufSize.written, display.bufSize);
    file.WriteInteger(kSection, settings_keys::kGroupSize.written, display.groupSize);
    file.WriteBool(kSection, settings_keys::kShiftData.written, display.shiftData);
    file.WriteBool(kSection, settings_keys::kClearData.written, display.clearData);
}

void StoreWindowPlace(TIniFile& file, const WindowPlace& place) {
    file.WriteInteger(kFormSection, settings_keys::kTop.written, place.top);
    file.WriteInteger(kFormSection, settings_keys::kLeft.written, place.left);
    file.WriteInteger(kFormSection, settings_keys::kWidth.written, place.width);
    file.WriteInteger(kFormSection, settings_keys::kHeight.written, place.height);
}

// Numbers the entries from 0 without gaps, as LoadHistory needs. It writes just as many keys as
// there are entries and deletes none; an empty list writes nothing.
void StoreHistory(TIniFile& file, const std::vector<std::string>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        file.WriteString(kHistorySection, HistoryKey(settings_keys::kHistoryItem.written, i),
                         entries[i]);
    }
}

bool LoadTracing(const TIniFile& file) {
    return file.ReadBool(kSection, settings_keys::kTrace.read, false);
}

void StoreTracing(TIniFile& file, bool on) {
    file.WriteBool(kSection, settings_keys::kTrace.written, on);
}
