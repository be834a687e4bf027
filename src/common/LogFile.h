// The traffic log: append-only records beside the executable. Each append opens,
// locks, writes and closes the file, so nothing is buffered, two running copies
// never interleave a record, and other programs may read or delete it between records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Exception.h"

// "Cannot open file <full name>": the log exists but cannot be opened, or stays
// locked by another writer for two seconds.
class EFOpenError : public Exception {
    using Exception::Exception;
};

// "Cannot create file <full name>": there is no log and it cannot be made.
class EFCreateError : public Exception {
    using Exception::Exception;
};

// The executable's path with the extension of its file-name part replaced by
// ".log" (appended when the file name has no '.').
std::string LogFileName(const std::string& executablePath);

// Appends the bytes, as given, to the end of the file, creating it when missing.
// Waits up to two seconds for another appender's lock. A short write (full disk)
// goes unnoticed, as it always has.
void WriteLog(const std::string& fileName, std::string_view bytes);

// "\n\rsend 148,0\n\r": the byte values in decimal, separated by commas.
std::string SendRecord(const uint8_t* bytes, size_t count);

// "BF 0A ": each byte as two upper-case hex digits and a blank.
std::string ReceiveRecord(const uint8_t* bytes, size_t count);
