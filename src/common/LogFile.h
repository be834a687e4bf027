// The traffic log: append-only records beside the executable. Each append opens,
// locks, writes and closes the file, so nothing is buffered, two running copies
// never interleave a record, and other programs may read or delete it between records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// Waits up to two seconds for another appender's lock. A record is written whole
// or not at all: when the file takes only part of it (a full disk, a size limit),
// the file is cut back to where it ended, and the failure goes to the handler
// below instead of the caller, so that nothing else stops for a by-product of the
// traffic.
void WriteLog(const std::string& fileName, std::string_view bytes);

// Appends as WriteLog does, but a file that cannot be opened or made is told through the
// handler below as well, instead of thrown: for records that are a by-product of the traffic
// even more than the log's are.
void AppendOrTell(const std::string& fileName, std::string_view bytes);

// Told "Cannot write to file <full name>" when a record could not be written,
// once until a record reaches that file again; called on the writer's thread.
// Without a handler the failure is not told.
using LogWriteFailureHandler = std::function<void(const std::string& message)>;
void SetLogWriteFailureHandler(LogWriteFailureHandler handler);

// The executable's path with the extension of its file-name part replaced by the given one
// (appended when the file name has no '.').
std::string WithExtension(const std::string& executablePath, std::string_view extension);

// "\n\rsend 148,0\n\r": the byte values in decimal, separated by commas.
std::string SendRecord(const uint8_t* bytes, size_t count);

// "BF 0A ": each byte as two upper-case hex digits and a blank.
std::string ReceiveRecord(const uint8_t* bytes, size_t count);
