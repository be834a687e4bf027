// The program's error base: every failure a user can cause is an Exception
// whose message is the text shown in the error box, UTF-8 inside the program.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A text that does not read as an integer.
class EConvertError : public Exception {
    using Exception::Exception;
};
