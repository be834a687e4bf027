// The settings (profile) file, read and written like the Windows profile
// functions: UTF-8 names and values here, code page 1251 with CR LF on disk.
// Reads see other programs' edits; every write replaces the whole file in one
// atomic step, so a crash leaves the old or the new file, never a torn one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Exception.h"
#include "FileIo.h"
#include "IniDocument.h"

// A write the file refused: "Unable to write to <full file name>".
class EIniFileException : public Exception {
    using Exception::Exception;
};

class TIniFile {
public:
    explicit TIniFile(std::string fileName);  // touches no file

    const std::string& FileName() const { return fileName_; }

    // A missing file, section or key gives the default; an empty value does not.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Read with the program's integer conversion; text that is no integer gives the default.
    int32_t ReadInteger(const std::string& section, const std::string& key,
                        int32_t defaultValue) const;
    // Stored as an integer; any value but 0 is true.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
    // Key and value pairs of the section in file order (the first of keys written twice).
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(
        const std::string& section) const;

    // Each write goes to disk at once, unless a batch is open; a refused write
    // throws EIniFileException and leaves the file, and what reads return, as before.
    // A key or section name that the file could not give back throws EIniNameError
    // (IniDocument::CheckNames) and writes nothing.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);  // "1" / "0"
    void DeleteKey(const std::string& section, const std::string& key);

    // Batching: writes between BeginUpdate and EndUpdate stay in memory and the
    // outermost EndUpdate stores them in one atomic write (and may throw).
    // Batches nest. Thousands of keys should be written in one batch. A batch
    // still open when the object goes away is dropped.
    void BeginUpdate();
    void EndUpdate();

private:
    const IniDocument& Current() const;
    void Load() const;
    template <typename Edit>
    void Change(Edit edit);
    void Store();

    std::string fileName_;
    std::string fullName_;
    mutable IniDocument document_;
    mutable std::optional<FileStamp> stamp_;  // of the file document_ came from; none: read again
    int batchDepth_ = 0;
    bool unsaved_ = false;
};
