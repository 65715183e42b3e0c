// What the parsers of settings share.
#pragma once
#include <string>

// The text without the blanks (spaces and tabs) around it.
inline std::string setting_trim(const std::string& s) {
    size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}
