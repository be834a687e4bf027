// A whole file as bytes, read or written in one go.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// Empty when the file cannot be read.
inline std::string ReadBytes(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held.
inline void WriteBytes(const std::string& fileName, std::string_view bytes) {
    std::ofstream(fileName, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
