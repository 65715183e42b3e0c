// What the parsers of text below the analysers share: the settings, and the records that
// the loader reads.
#pragma once
#include <string>

// The text without the blanks (spaces and tabs) around it.
inline std::string setting_trim(const std::string& s) {
    size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The value of a hexadecimal digit in either case, -1 for any other character.
inline int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
