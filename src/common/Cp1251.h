// Code page 1251 (Windows Cyrillic): the encoding of the settings file and of
// received bytes shown as characters. Inside the program text is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The character that a byte stands for; 0x98, unassigned, maps to U+0098 as
// Windows maps it.
char16_t Cp1251ToUnicode(uint8_t byte);

// The byte of a character, or nothing (returns false) when it has none.
bool UnicodeToCp1251(char32_t ch, uint8_t& byte);

std::string Cp1251ToUtf8(std::string_view bytes);

// Characters that code page 1251 lacks, and bytes that are not UTF-8, become '?'.
std::string Utf8ToCp1251(std::string_view text);
