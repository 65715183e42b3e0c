/*
 * Turns the number at the start of a text into a value and a count, where a count of 0 means no
 * number was found. Each scan runs from the left, stops at the first character that does not fit
 * and keeps no state between calls.
 */
#include "control/number_text.h"

#include <cstdlib>
#include <cstring>

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
} // namespace

int hex_value(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int leading_real(const char* text, double* value) {
    *value = 0.0;
    int i = 0;
    if (text[i] == '+' || text[i] == '-') i++;
    int digits = 0;
    while (is_digit(text[i])) i++, digits++;
    if (text[i] == '.') {
        i++;
        while (is_digit(text[i])) i++, digits++;
    }
    // A lone sign or point ends here, although i has already moved past it.
    if (digits == 0) return 0;
    // The exponent belongs to the number only when it has digits of its own.
    if (text[i] == 'e' || text[i] == 'E') {
        // j looks ahead while i stays put, so "5e+" yields 5 and a length of 1.
        int j = i + 1;
        if (text[j] == '+' || text[j] == '-') j++;
        if (is_digit(text[j])) {
            while (is_digit(text[j])) j++;
            i = j;
        }
    }
    // The span is a plain decimal real, which strtod reads whole (overflow gives infinity).
    char number[128];
    // The copy ends where the scan stopped, so strtod cannot read on: of "0x10" it sees just "0".
    int length = i < int(sizeof number) - 1 ? i : int(sizeof number) - 1;
    std::memcpy(number, text, size_t(length));
    number[length] = '\0';
    *value = std::strtod(number, nullptr);
    return i;
}

int leading_integer(const char* text, int64_t* value) {
    *value = 0;
    int i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    int digits = 0;
    int64_t magnitude = 0;
    for (; is_digit(text[i]); i++, digits++) {
        int d = text[i] - '0';
        // Testing before multiplying keeps the product in range; after 922337203685477580 a 7
        // still fits exactly, an 8 saturates.
        if (magnitude > (INT64_MAX - d) / 10)
            magnitude = INT64_MAX;
        else
            magnitude = magnitude * 10 + d;
    }
    *value = negative ? -magnitude : magnitude;
    return digits;
}

int leading_hex(const char* text, int64_t* value) {
    *value = 0;
    int i = 0;
    while (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')) i++;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    int digits = 0;
    int64_t magnitude = 0;
    for (; hex_value(text[i]) >= 0; i++, digits++) {
        magnitude = magnitude * 16 + hex_value(text[i]);
        // Clamping after each digit keeps the next multiplication by 16 far inside 64 bits.
        if (magnitude > 0xFFFFFFFF) magnitude = 0xFFFFFFFF;
    }
    *value = negative ? -magnitude : magnitude;
    return digits;
}
