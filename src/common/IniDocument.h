// The text of a profile (INI) file held as its lines, read and edited the way
// the Windows profile functions do, in the file's own 8-bit bytes. Lines that
// an edit does not touch keep their bytes; lookups cost the same for any size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Exception.h"

// A name that a profile file cannot give back as written: "Key name ';x' cannot be stored in a
// settings file".
class EIniNameError : public Exception {
    using Exception::Exception;
};

class IniDocument {
public:
    IniDocument();  // an empty file
    explicit IniDocument(std::string_view bytes);

    // The file's bytes: every line ended by CR LF.
    std::string Bytes() const;

    // The value of the first such key of the first such section, blanks and
    // tabs trimmed and one pair of enclosing quotes removed; nothing when missing.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    // Key and value of every key of the first such section, in file order; of
    // keys written twice only the first.
    std::vector<std::pair<std::string, std::string>> SectionValues(std::string_view section) const;

    // Both return whether the text changed. A key that exists keeps its line's
    // place and spelling; a new key follows the section's last non-blank line;
    // a new section goes at the end of the file.
    // Throws EIniNameError for names that CheckNames refuses.
    bool SetValue(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);

    // Throws EIniNameError, with the names as given, for a key that the file would read back as
    // a comment (";x"), as another key ("a=b"), as a section ("[x]") or as two lines, and for a
    // section name with a line end in it. Blanks around the names do not count.
    static void CheckNames(std::string_view section, std::string_view key);

private:
    struct Section {
        std::optional<std::string> header;  // none for the lines before the first section
        std::vector<std::string> lines;
        std::unordered_map<std::string, size_t> keyLines;  // folded name -> first line with it
    };

    void AddLine(std::string line);
    static void IndexKeys(Section& section);
    const Section* FindSection(std::string_view name) const;
    Section* FindSection(std::string_view name);
    Section& AppendSection(std::string_view name);

    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> sectionIndex_;  // folded name -> first section
};
