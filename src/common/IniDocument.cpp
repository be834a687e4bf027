/*
 * Splits the bytes of a settings file into sections of whole lines and finds keys through two
 * levels of hash index: folded section name to section, then folded key name to line number. The
 * lines are the data: a value is parsed out of its line when asked for, and an edit changes a line
 * and then brings the index back in step. Names are trimmed and folded before a lookup, and the
 * first of several equal names wins.
 */
#include "IniDocument.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Lower case of every byte of code page 1251: Latin and Cyrillic letters, the
// Serbian, Macedonian, Ukrainian and Belarusian ones included, as Windows
// compares names without regard to case.
constexpr std::array<uint8_t, 256> MakeLowerCaseTable() {
    std::array<uint8_t, 256> table{};
    // Bytes that have no lower case partner fold to themselves.
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<uint8_t>(b);
    for (int b = 'A'; b <= 'Z'; ++b)
        table[b] = static_cast<uint8_t>(b + 32);
    for (int b = 0xC0; b <= 0xDF; ++b)
        table[b] = static_cast<uint8_t>(b + 32);
    // These pairs have no common distance, so they are listed: 0x80 to 0x90 is 16, 0x81 to 0x83 is
    // 2.
    constexpr std::pair<uint8_t, uint8_t> kOtherPairs[] = {
        {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
        {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
        {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
    };
    for (auto [upper, lower] : kOtherPairs)
        table[upper] = lower;
    return table;
}

constexpr std::array<uint8_t, 256> kLowerCase = MakeLowerCaseTable();

std::string Fold(std::string_view name) {
    std::string folded(name);
    // The cast to uint8_t matters where char is signed: bytes from 0x80 up would give a negative
    // index.
    for (char& c : folded)
        c = static_cast<char>(kLowerCase[static_cast<uint8_t>(c)]);
    return folded;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// "[name]": the name runs to the last ']' of the line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (!line.starts_with('['))
        return std::nullopt;
    const size_t close = line.rfind(']');
    if (close == 0 || close == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

// Both views point into the parsed line and die when that string changes.
struct KeyLine {
    std::string_view name;
    std::string_view value;  // trimmed, quotes still on
};

// The first '=' splits the line; lines without one, and comments, hold no key.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() == ';')
        return std::nullopt;
    // "a=b=c" gives the key "a" and the value "b=c".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return KeyLine{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

std::string_view Unquote(std::string_view value) {
    // The size test keeps a lone quote from counting as both ends of a pair; quotes that differ
    // stay on.
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    return quoted ? value.substr(1, value.size() - 2) : value;
}

std::string KeyLineText(std::string_view name, std::string_view value) {
    std::string line(name);
    line += '=';
    line += value;
    return line;
}

// Where a new key goes: after the section's last line that is not blank, so
// the blank lines that part it from the next section stay where they are.
size_t NewKeyPlace(const std::vector<std::string>& lines) {
    // A section of blank lines alone gives 0, the place right under its header.
    size_t place = lines.size();
    while (place > 0 && Trim(lines[place - 1]).empty())
        --place;
    return place;
}

}  // namespace

IniDocument::IniDocument() : IniDocument(std::string_view()) {}

IniDocument::IniDocument(std::string_view bytes) {
    sections_.emplace_back();
    // Section 0 holds the lines before the first header and answers to the empty name. It also
    // gives AddLine a section to add to from the start.
    sectionIndex_.emplace("", 0);
    // CR LF, LF and CR all end a line; a missing last line end changes nothing.
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t end = bytes.find_first_of(kLineEnd, pos);
        if (end == std::string_view::npos) {
            AddLine(std::string(bytes.substr(pos)));
            break;
        }
        AddLine(std::string(bytes.substr(pos, end - pos)));
        // CR LF must count as one end, or each such line would be followed by an empty one: in
        // "a\r\nb" the end is at 1 and the next line starts at 3.
        pos = bytes.substr(end).starts_with(kLineEnd) ? end + 2 : end + 1;
    }
    // AddLine leaves the key indexes empty, so they are built here once the lines are in place.
    for (Section& section : sections_)
        IndexKeys(section);
}

void IniDocument::AddLine(std::string line) {
    if (auto name = SectionName(line)) {
        // A repeated section keeps its own entry in sections_, so Bytes writes it back, but its
        // name still leads to the first. The name is a view into the line and has to be folded
        // before the line is moved away.
        sectionIndex_.try_emplace(Fold(*name), sections_.size());
        sections_.push_back(Section{std::move(line), {}, {}});
        return;
    }
    sections_.back().lines.push_back(std::move(line));
}

std::string IniDocument::Bytes() const {
    std::string bytes;
    for (const Section& section : sections_) {
        if (section.header)
            bytes.append(*section.header).append(kLineEnd);
        for (const std::string& line : section.lines)
            bytes.append(line).append(kLineEnd);
    }
    return bytes;
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
    const auto found = sectionIndex_.find(Fold(Trim(name)));
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

IniDocument::Section* IniDocument::FindSection(std::string_view name) {
    return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

std::optional<std::string> IniDocument::Value(std::string_view section,
                                              std::string_view key) const {
    const Section* found = FindSection(section);
    if (found == nullptr)
        return std::nullopt;
    const auto line = found->keyLines.find(Fold(Trim(key)));
    if (line == found->keyLines.end())
        return std::nullopt;
    // An indexed line has already parsed as a key line, so the result is used without a test.
    return std::string(Unquote(ParseKeyLine(found->lines[line->second])->value));
}

std::vector<std::pair<std::string, std::string>> IniDocument::SectionValues(
    std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> values;
    const Section* found = FindSection(section);
    if (found == nullptr)
        return values;
    for (size_t i = 0; i < found->lines.size(); ++i) {
        const auto key = ParseKeyLine(found->lines[i]);
        if (key && found->keyLines.at(Fold(key->name)) == i) {
            values.emplace_back(key->name, Unquote(key->value));
        }
    }
    return values;
}

IniDocument::Section& IniDocument::AppendSection(std::string_view name) {
    // The size before the append is the new section's position. The append may move the sections,
    // so pointers from an earlier FindSection no longer hold.
    sectionIndex_.emplace(Fold(name), sections_.size());
    std::string header = "[";
    header.append(name).append("]");
    return sections_.emplace_back(Section{std::move(header), {}, {}});
}

void IniDocument::CheckNames(std::string_view section, std::string_view key) {
    constexpr std::string_view kCannot = "' cannot be stored in a settings file";
    section = Trim(section);
    key = Trim(key);
    if (section.find_first_of(kLineEnd) != std::string_view::npos)
        throw EIniNameError("Section name '" + std::string(section) + std::string(kCannot));
    // A ';' or '[' matters just at the start of a key: "a;b" reads back as written.
    if (key.starts_with(';') || key.starts_with('[') ||
        key.find_first_of("=\r\n") != std::string_view::npos) {
        throw EIniNameError("Key name '" + std::string(key) + std::string(kCannot));
    }
}

bool IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    // The check comes before a section can be appended, so a refused name leaves the document as
    // it was.
    CheckNames(section, key);
    section = Trim(section);
    key = Trim(key);
    Section* existing = FindSection(section);
    Section& target = existing != nullptr ? *existing : AppendSection(section);
    const auto line = target.keyLines.find(Fold(key));
    if (line != target.keyLines.end()) {
        const KeyLine current = *ParseKeyLine(target.lines[line->second]);
        // The comparison is with the quotes still on: writing 1 over "1" in quotes counts as a
        // change and drops them.
        if (current.value == value)
            return false;
        // The blanks around '=' go: "Key = 1" set to 2 becomes "Key=2".
        target.lines[line->second] = KeyLineText(current.name, value);
        return true;
    }
    const size_t place = NewKeyPlace(target.lines);
    target.lines.insert(target.lines.begin() + static_cast<ptrdiff_t>(place),
                        KeyLineText(key, value));
    // The lines pushed down by the insert are blank and hold no key, so the other indexed numbers
    // stay right without a new IndexKeys.
    target.keyLines.emplace(Fold(key), place);
    return true;
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
    Section* target = FindSection(section);
    if (target == nullptr)
        return false;
    const auto line = target->keyLines.find(Fold(Trim(key)));
    if (line == target->keyLines.end())
        return false;
    target->lines.erase(target->lines.begin() + static_cast<ptrdiff_t>(line->second));
    IndexKeys(*target);
    return true;
}

void IniDocument::IndexKeys(Section& section) {
    section.keyLines.clear();
    for (size_t i = 0; i < section.lines.size(); ++i) {
        // try_emplace leaves an existing entry alone, which makes the first of equal keys the one
        // found.
        if (auto key = ParseKeyLine(section.lines[i]))
            section.keyLines.try_emplace(Fold(key->name), i);
    }
}
