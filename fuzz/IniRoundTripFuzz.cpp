// Writes to the settings file, then reads: whatever the file held before, every key written reads
// back as written (blanks around it and one pair of quotes dropped, as Windows reads it), section
// and key names match without regard to case in code page 1251, and the file on disk holds exactly
// the text the edits made.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "Cp1251.h"
#include "IniDocument.h"
#include "IniFile.h"
#include "ScratchFile.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Letters of both cases in both alphabets (Ё and Ђ lie outside the block А..я), and the
// characters that give a line of a profile file its meaning.
constexpr std::string_view kNameAlphabet = "aAzZ09 \t\"'[];=\xC0\xE0\xDF\xFF\xA8\xB8\x80\x90";
constexpr std::string_view kValueAlphabet = "aA1 \t\"'[];=\xC0\xE0\x98\xFF";

std::string Consume(FuzzedDataProvider& input, std::string_view alphabet, size_t maxLength) {
    std::string text(input.ConsumeIntegralInRange<size_t>(0, maxLength), ' ');
    for (char& c : text)
        c = alphabet[input.ConsumeIntegralInRange<size_t>(0, alphabet.size() - 1)];
    return text;
}

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Fold(std::string_view name) {
    std::string folded;
    for (const char c : Trim(name)) {
        const auto b = static_cast<uint8_t>(c);
        const bool upper = (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF);
        folded += static_cast<char>(upper ? b + 32 : b == 0xA8 ? 0xB8 : b == 0x80 ? 0x90 : b);
    }
    return folded;
}

std::string AsRead(std::string_view value) {
    value = Trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// Names that a profile file can hold as a section header or a key line.
bool IsSectionName(std::string_view name) {
    return name.find(']') == std::string_view::npos;
}

bool IsKeyName(std::string_view name) {
    name = Trim(name);
    return !name.empty() && name.front() != ';' && name.front() != '[' &&
           name.find('=') == std::string_view::npos;
}

struct Edit {
    std::string section, key, value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string before = input.ConsumeRandomLengthString(512);
    std::vector<Edit> edits;
    while (input.remaining_bytes() > 0 && edits.size() < 64) {
        Edit edit{Consume(input, kNameAlphabet, 6), Consume(input, kNameAlphabet, 6),
                  Consume(input, kValueAlphabet, 8)};
        if (IsSectionName(edit.section) && IsKeyName(edit.key))
            edits.push_back(std::move(edit));
    }

    IniDocument document(before);
    std::map<std::pair<std::string, std::string>, Edit> last;
    bool changed = false;
    for (const Edit& edit : edits) {
        changed = document.SetValue(edit.section, edit.key, edit.value) || changed;
        Check(document.Value(edit.section, edit.key) == AsRead(edit.value));
        last[{Fold(edit.section), Fold(edit.key)}] = edit;
    }
    const IniDocument reread(document.Bytes());
    for (const auto& [name, edit] : last) {
        Check(reread.Value(edit.section, edit.key) == AsRead(edit.value));
        std::string upper = edit.key;
        for (char& c : upper)
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        Check(reread.Value(edit.section, upper) == AsRead(edit.value));
    }

    // The same edits through the settings file object, in one batch as the close sequence
    // writes them, and read back by a fresh object as the next start reads them.
    const std::string file = ScratchFile("VarloConsole.ini");
    WriteBytes(file, before);
    {
        TIniFile ini(file);
        ini.BeginUpdate();
        for (const Edit& edit : edits)
            ini.WriteString(Cp1251ToUtf8(edit.section), Cp1251ToUtf8(edit.key),
                            Cp1251ToUtf8(edit.value));
        ini.EndUpdate();
    }
    const TIniFile ini(file);
    for (const auto& [name, edit] : last) {
        Check(ini.ReadString(Cp1251ToUtf8(edit.section), Cp1251ToUtf8(edit.key), "\x01") ==
              Cp1251ToUtf8(AsRead(edit.value)));
    }
    // A batch that changed nothing leaves the file as it was, byte for byte.
    Check(ReadBytes(file) == (changed ? document.Bytes() : before));
    return 0;
}
