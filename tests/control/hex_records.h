// Intel hex records for the loader tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One record ":CCAAAATT<data>SS" with a correct checksum unless told otherwise.
inline std::string hex_record(uint16_t address, uint8_t type, const std::vector<uint8_t>& data,
                              int checksum_error = 0, size_t count = SIZE_MAX) {
    // SIZE_MAX means the real data size; another count is printed and summed as given while data
    // is written whole, so a record can misstate its length and still carry a matching checksum.
    if (count == SIZE_MAX) count = data.size();
    unsigned sum = unsigned(count) + (address >> 8) + (address & 0xFF) + type;
    char text[16];
    std::string record = ":";
    std::snprintf(text, sizeof text, "%02X%04X%02X", unsigned(count & 0xFF), address, type);
    record += text;
    for (uint8_t byte : data) {
        std::snprintf(text, sizeof text, "%02X", byte);
        record += text;
        sum += byte;
    }
    // Two's complement of the byte sum: 0x01 gives FF, as in the end record below, and
    // checksum_error 1 turns that into 00.
    std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF) + checksum_error) & 0xFF);
    return record + text + "\n";
}

inline std::string end_record() { return ":00000001FF\n"; }
