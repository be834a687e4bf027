/*
 * Turns the text of a trace or a log into the commands sent and the replies to each. ReadRecording
 * judges the beginning of the text and hands it to ReadTrace or to LogReader. Both feed an
 * ExchangeBuilder event by event, in the order of the text, and end with its Take, which settles
 * the speeds and refuses a recording without a command. The trace reader sums the gaps into a
 * running time from which the delays come; the log reader gives time 0 throughout. The first
 * malformed piece ends the reading with a RecordingError that names its line.
 */
#include "Recording.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

#include "TraceRecord.h"

namespace {

using std::chrono::milliseconds;

[[noreturn]] void Fail(size_t lineNumber, const std::string& what) {
    throw RecordingError("line " + std::to_string(lineNumber) + ": " + what);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the text has the shape: '9' a digit, any other character itself.
bool HasShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (shape[i] == '9' ? !IsDigit(text[i]) : text[i] != shape[i])
            return false;
    }
    return true;
}

// The whole text must be decimal digits: from_chars takes no sign or leading blank for an unsigned
// value. An empty text or a value too large for unsigned gives nothing.
std::optional<unsigned> Number(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Takes exactly two hexadecimal digits, in either case: "BF" gives 191, while "B" and "BFF" give
// nothing.
std::optional<uint8_t> HexByte(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.size() != 2 || error != std::errc{} || end != text.data() + 2)
        return std::nullopt;
    return static_cast<uint8_t>(value);
}

// The words of a line, split at blanks.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        // After trailing blanks, end equals at, and no empty word is added.
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Builds the exchanges as the events of a recording come, in order.
class ExchangeBuilder {
public:
    // Opens an exchange at the speed of the last line record, or 0 before any. Whatever is
    // received until the next command goes to it. An empty command opens one too, so that what
    // follows it is not taken for an answer to the command before.
    void Sent(std::string command, milliseconds at) {
        recording_.exchanges.push_back({speed_, std::move(command), {}});
        sentAt_ = at;
    }

    // Bytes at the same delay are one burst: a log has no time, and gives every byte 0.
    void Received(std::string bytes, milliseconds at) {
        if (recording_.exchanges.empty() || bytes.empty())
            return;
        std::vector<RecordedReply>& replies = recording_.exchanges.back().replies;
        const milliseconds delay = at - sentAt_;
        AddOnce(answeredAt_, recording_.exchanges.back().speed);
        if (!replies.empty() && replies.back().delay == delay)
            replies.back().bytes += bytes;
        else
            replies.push_back({delay, std::move(bytes)});
    }

    void Speed(unsigned speed) {
        speed_ = speed;
        AddOnce(named_, speed);
    }

    // To be called once, after the last event, since it moves the recording out.
    Recording Take() {
        // An empty command puts nothing on the line: nothing can ever be heard to answer.
        std::erase_if(recording_.exchanges,
                      [](const RecordedExchange& exchange) { return exchange.command.empty(); });
        if (recording_.exchanges.empty())
            throw RecordingError("it holds no command sent to the equipment");
        // A speed of 0 means that no line record came before the command, so it is nothing to
        // listen at. For a log this leaves both lists empty, and so no speeds.
        std::erase(answeredAt_, 0u);
        recording_.speeds = answeredAt_.empty() ? named_ : answeredAt_;
        return std::move(recording_);
    }

private:
    static void AddOnce(std::vector<unsigned>& speeds, unsigned speed) {
        if (std::ranges::find(speeds, speed) == speeds.end())
            speeds.push_back(speed);
    }

    Recording recording_;
    milliseconds sentAt_{0};
    unsigned speed_ = 0;  // of the last line record
    std::vector<unsigned> named_;
    std::vector<unsigned> answeredAt_;
};

// "+0.180": the gap in seconds, to the millisecond.
milliseconds Gap(std::string_view word, size_t lineNumber) {
    // For "+0.180" the dot is at 2, so the seconds are the one character after the sign, and "180"
    // is 180 ms. The fraction must have exactly three digits because it is added as milliseconds:
    // "+0.18" is refused, and so is "+.180", which has no seconds.
    const size_t dot = word.find('.');
    const auto seconds = word.size() > 1 && word[0] == '+' && dot != std::string_view::npos
                             ? Number(word.substr(1, dot - 1))
                             : std::nullopt;
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : word.substr(dot + 1);
    if (!seconds || !HasShape(fraction, "999"))
        Fail(lineNumber, "the gap '" + std::string(word) + "' is not +SECONDS.MMM");
    return std::chrono::seconds(*seconds) + milliseconds(*Number(fraction));
}

std::string TraceBytes(const std::vector<std::string_view>& words, size_t lineNumber) {
    std::string bytes;
    // Words 0 to 3 are the date, the time, the gap and the event.
    size_t at = 4;
    for (; at < words.size() && words[at] != "="; ++at) {
        const std::optional<uint8_t> byte = HexByte(words[at]);
        if (!byte)
            Fail(lineNumber, "'" + std::string(words[at]) + "' is not a hexadecimal byte");
        bytes += static_cast<char>(*byte);
    }
    if (at == words.size())
        return bytes;
    // The decimal form repeats the bytes: a line whose two forms differ was changed by hand.
    std::string decimal;
    // The words are joined without their blanks, so "148, 0" compares the same as "148,0".
    for (++at; at < words.size(); ++at)
        decimal += words[at];
    std::string expected;
    for (const char byte : bytes) {
        expected += expected.empty() ? "" : ",";
        // Without the cast, a char that is signed would turn 191 into -65.
        expected += std::to_string(static_cast<uint8_t>(byte));
    }
    if (decimal != expected)
        Fail(lineNumber, "the decimal bytes '" + decimal + "' are not the hexadecimal ones");
    return bytes;
}

void ReadTraceLine(std::string_view line, size_t lineNumber, milliseconds& at,
                   ExchangeBuilder& builder) {
    const std::vector<std::string_view> words = Words(line);
    if (words.size() < 4 || !HasShape(words[0], "9999-99-99") ||
        !HasShape(words[1], "99:99:99.999"))
        Fail(lineNumber, "a trace line begins with a date, a time, a gap and send, recv or line");
    // The gap counts from the record before, whatever its event, so line records move the running
    // time on too. A send at 1.000 s followed by a recv with +0.180 gives a delay of 180 ms.
    at += Gap(words[2], lineNumber);
    const std::optional<TraceEvent> event = TraceEventNamed(words[3]);
    if (!event)
        Fail(lineNumber, "'" + std::string(words[3]) + "' is not send, recv or line");
    switch (*event) {
        case TraceEvent::Line: {
            // Word 4, the port, is not examined; word 5 is the speed. A speed of 0 is refused
            // because 0 marks an exchange without a known speed.
            const std::optional<unsigned> speed =
                words.size() == 6 ? Number(words[5]) : std::nullopt;
            if (!speed || *speed == 0)
                Fail(lineNumber, "a line record names the port and its speed");
            builder.Speed(*speed);
            break;
        }
        case TraceEvent::Sent:
            builder.Sent(TraceBytes(words, lineNumber), at);
            break;
        case TraceEvent::Received:
            builder.Received(TraceBytes(words, lineNumber), at);
            break;
    }
}

Recording ReadTrace(std::string_view text) {
    ExchangeBuilder builder;
    milliseconds at{0};
    size_t lineNumber = 0;
    while (!text.empty()) {
        // The last line may lack its line break: find then gives npos, and min makes the rest of
        // the text the line.
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // Blank lines and comments are counted before they are skipped, so that messages give the
        // line number of the text as it stands.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#')
            continue;
        ReadTraceLine(line, lineNumber, at, builder);
    }
    return builder.Take();
}

// The log, as the console writes it: "\n\rsend 148,0\n\r" for each command, "BF " for each
// byte received.
class LogReader {
public:
    // The text is viewed, not copied, and must outlive the reader.
    explicit LogReader(std::string_view text) : text_(text) {}

    Recording Read() {
        while (at_ < text_.size()) {
            if (Takes("\n\rsend "))
                builder_.Sent(Command(), {});
            else
                builder_.Received(ReceivedByte(), {});
        }
        return builder_.Take();
    }

private:
    // Moves past the piece if the text goes on with it, else stays where it is. At the end of the
    // text substr gives an empty view, so the callers need no check of their own.
    bool Takes(std::string_view piece) {
        if (text_.substr(at_, piece.size()) != piece)
            return false;
        at_ += piece.size();
        return true;
    }

    size_t LineNumber() const {
        return 1 + static_cast<size_t>(std::count(text_.begin(), text_.begin() + at_, '\n'));
    }

    // Reads "148,0\n\r" as the bytes 148 and 0 and moves past the closing line break. A text that
    // ends inside the record fails at the missing value or the missing break, so the loop cannot
    // run on at the end.
    std::string Command() {
        std::string command;
        while (!Takes("\n\r")) {
            const size_t end = text_.find_first_not_of("0123456789", at_);
            const std::optional<unsigned> value =
                Number(text_.substr(at_, std::min(end, text_.size()) - at_));
            if (!value || *value > 255)
                Fail(LineNumber(), "a send record holds byte values 0 to 255 separated by ','");
            command += static_cast<char>(*value);
            at_ = std::min(end, text_.size());
            if (!Takes(",") && text_.substr(at_, 2) != "\n\r")
                Fail(LineNumber(), "a send record ends with a line break");
        }
        return command;
    }

    std::string ReceivedByte() {
        const std::optional<uint8_t> byte = HexByte(text_.substr(at_, 2));
        // A byte was found, so at least two characters are left and at_ + 2 is at most the size,
        // which substr accepts.
        if (!byte || text_.substr(at_ + 2, 1) != " ")
            Fail(LineNumber(),
                 "expected a received byte (two hexadecimal digits and a blank) "
                 "or a send record");
        at_ += 3;
        return std::string(1, static_cast<char>(*byte));
    }

    std::string_view text_;
    size_t at_ = 0;
    ExchangeBuilder builder_;
};

// A trace begins with a comment or a year and a dash. A log cannot be mistaken for one: it begins
// with "send" after its line break, or with a byte whose third character is a blank.
bool LooksLikeTrace(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return false;
    return text[start] == '#' || HasShape(text.substr(start, 5), "9999-");
}

}  // namespace

Recording ReadRecording(std::string_view text) {
    return LooksLikeTrace(text) ? ReadTrace(text) : LogReader(text).Read();
}

Recording ReadRecordingFile(const std::string& path) {
    // Binary, because the log reader matches "\n\r" byte for byte.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw RecordingError(path + ": cannot be read");
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
        throw RecordingError(path + ": cannot be read");
    try {
        return ReadRecording(text);
    } catch (const RecordingError& error) {
        throw RecordingError(path + ": " + error.what());
    }
}
