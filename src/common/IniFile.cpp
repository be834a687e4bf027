#include "IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "Cp1251.h"
#include "FileIo.h"
#include "IntConv.h"

namespace {

// A settings file that is a link stays a link: the file it points to is replaced.
std::string ReplacedFile(const std::string& fullName) {
    std::error_code error;
    const auto target = std::filesystem::canonical(fullName, error);
    return error ? fullName : target.string();
}

// Like Windows, a file that exists but may not be written is not written,
// although replacing it through the folder would work.
bool MayReplace(const std::string& target) {
    return ::access(target.c_str(), F_OK) != 0 || ::access(target.c_str(), W_OK) == 0;
}

// The new content is written beside the old file, so the rename that puts it
// in place stays within one file system and is atomic.
int CreateTemporary(const std::string& target, std::string& name) {
    constexpr int kAttempts = 100;
    static std::atomic<unsigned> serial = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        name = target + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(serial++);
        const int fd = OpenFile(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool KeepPermissions(const std::string& target, int fd) {
    struct stat old;
    if (::stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return true;
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Makes the rename itself survive a power cut; the content is already safe, so
// a failure here is no failure of the write.
void SyncFolderOf(const std::string& target) {
    const std::string folder = target.substr(0, target.rfind('/') + 1);
    const UniqueFd fd(OpenFile(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// Puts the bytes in place of the file; on failure the old file is untouched.
// Returns the new file's status.
std::optional<struct stat> ReplaceFile(const std::string& target, std::string_view bytes) {
    if (!MayReplace(target))
        return std::nullopt;
    std::string temporary;
    const int fd = CreateTemporary(target, temporary);
    if (fd < 0)
        return std::nullopt;
    struct stat written;
    const bool complete = KeepPermissions(target, fd) && WriteAll(fd, bytes) && ::fsync(fd) == 0 &&
                          ::fstat(fd, &written) == 0;
    if (::close(fd) == 0 && complete && ::rename(temporary.c_str(), target.c_str()) == 0) {
        SyncFolderOf(target);
        return written;
    }
    ::unlink(temporary.c_str());
    return std::nullopt;
}

}  // namespace

TIniFile::TIniFile(std::string fileName)
    : fileName_(std::move(fileName)), fullName_(FullPath(fileName_)) {}

TIniFile::FileStamp TIniFile::StampOf(const struct stat& info) {
    const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    return {true, info.st_dev, info.st_ino, info.st_size, ns(info.st_mtim)};
}

// Between reads another program may have edited the file; a changed status
// means read it again, an unchanged one saves reading thousands of keys anew.
const IniDocument& TIniFile::Current() const {
    if (unsaved_)
        return document_;
    struct stat info;
    const FileStamp onDisk = ::stat(fullName_.c_str(), &info) == 0 ? StampOf(info) : FileStamp{};
    if (stamp_ != onDisk)
        Load();
    return document_;
}

// A file that cannot be read reads as empty, as a missing one does.
void TIniFile::Load() const {
    document_ = IniDocument();
    stamp_ = FileStamp{};
    const UniqueFd file(OpenFile(fullName_, O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return;
    struct stat info;
    const std::optional<std::string> bytes = ReadAll(file.get());
    if (bytes && ::fstat(file.get(), &info) == 0) {
        document_ = IniDocument(*bytes);
        stamp_ = StampOf(info);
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
    stamp_ = StampOf(*written);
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
