#include "IniFile.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "Cp1251.h"
#include "FileIo.h"
#include "IntConv.h"

namespace {

// A settings file that is a link stays a link: the file it points to is replaced.
std::string ReplacedFile(const std::string& fullName) {
    std::error_code error;
    const auto target = std::filesystem::canonical(FsPath(fullName), error);
    return error ? fullName : Utf8Name(target);
}

// The new content is written beside the old file, so the rename that puts it
// in place stays within one file system and is atomic.
File CreateTemporary(const std::string& target, std::string& name) {
    constexpr int kAttempts = 100;
    static std::atomic<unsigned> serial = 0;
    for (int attempt = 1;; ++attempt) {
        name = target + ".tmp" + std::to_string(ProcessId()) + "." + std::to_string(serial++);
        File file = File::CreateNew(name);
        if (file.IsOpen() || file.OpenFailure() != File::Failure::Exists || attempt == kAttempts)
            return file;
    }
}

// Puts the bytes in place of the file; on failure the old file is untouched.
// Returns the new file's status.
std::optional<FileStamp> ReplaceFile(const std::string& target, std::string_view bytes) {
    if (!MayReplaceFile(target))
        return std::nullopt;
    std::string temporary;
    File file = CreateTemporary(target, temporary);
    if (!file.IsOpen())
        return std::nullopt;
    const bool complete = file.TakeAccessRightsOf(target) && file.WriteAll(bytes) && file.Sync();
    const std::optional<FileStamp> written = complete ? file.Stamp() : std::nullopt;
    if (file.Close() && written && MoveFileOver(temporary, target)) {
        SyncFolderOf(target);
        return written;
    }
    RemoveFile(temporary);
    return std::nullopt;
}

}  // namespace

TIniFile::TIniFile(std::string fileName)
    : fileName_(std::move(fileName)), fullName_(FullPath(fileName_)) {}

// Between reads another program may have edited the file; a changed status
// means read it again, an unchanged one saves reading thousands of keys anew.
const IniDocument& TIniFile::Current() const {
    if (unsaved_)
        return document_;
    if (stamp_ != StampOfFile(fullName_))
        Load();
    return document_;
}

// A file that cannot be read reads as empty, as a missing one does.
void TIniFile::Load() const {
    document_ = IniDocument();
    stamp_ = FileStamp{};
    File file = File::OpenExisting(fullName_, false);
    if (!file.IsOpen())
        return;
    const std::optional<std::string> bytes = file.ReadAll();
    const std::optional<FileStamp> stamp = file.Stamp();
    if (bytes && stamp) {
        document_ = IniDocument(*bytes);
        stamp_ = stamp;
    }
}

template <typename Edit>
void TIniFile::Change(Edit edit) {
    Current();
    if (!edit(document_))
        return;
    unsaved_ = true;
    if (batchDepth_ == 0)
        Store();
}

void TIniFile::Store() {
    unsaved_ = false;
    const auto written = ReplaceFile(ReplacedFile(fullName_), document_.Bytes());
    if (!written) {
        stamp_.reset();  // the next read takes the old file again
        throw EIniFileException("Unable to write to " + fullName_);
    }
    stamp_ = written;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    const auto value = Current().Value(Utf8ToCp1251(section), Utf8ToCp1251(key));
    return value ? Cp1251ToUtf8(*value) : defaultValue;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t defaultValue) const {
    return StrToIntDef(ReadString(section, key, ""), defaultValue);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key,
                        bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(
    const std::string& section) const {
    auto values = Current().SectionValues(Utf8ToCp1251(section));
    for (auto& [key, value] : values) {
        key = Cp1251ToUtf8(key);
        value = Cp1251ToUtf8(value);
    }
    return values;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    IniDocument::CheckNames(section, key);  // names in the message as the caller wrote them
    Change([&](IniDocument& document) {
        return document.SetValue(Utf8ToCp1251(section), Utf8ToCp1251(key), Utf8ToCp1251(value));
    });
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    Change([&](IniDocument& document) {
        return document.DeleteKey(Utf8ToCp1251(section), Utf8ToCp1251(key));
    });
}

void TIniFile::BeginUpdate() {
    ++batchDepth_;
}

void TIniFile::EndUpdate() {
    if (batchDepth_ == 0)
        return;
    if (--batchDepth_ == 0 && unsaved_)
        Store();
}
