// Intel hex as the loader reads it: records ":CCAAAATT<data>SS", one to a line; data records
// (type 00), the end record (01), extended addresses (02, 04) that stay 0, and start addresses
// (03, 05), which mean nothing to the board. Everything is checked before anything is kept:
// a bad file leaves the caller's image as the first fault found it, never half in the board.
#include "hex_image.h"
#include "setting_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
std::string at_line(int line, const char* what) {
    return "line " + std::to_string(line) + ": " + what;
}
} // namespace

std::string read_hex_image(const char* path, uint8_t* image) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return std::string("cannot open: ") + std::strerror(errno);
    std::vector<uint8_t> bytes(hex_image_bytes, 0);
    std::string fault;
    bool ended = false;
    char text[1024];
    int line = 0;
    while (!ended && fault.empty() && std::fgets(text, sizeof text, f)) {
        ++line;
        size_t length = std::strlen(text);
        if (length == sizeof text - 1 && text[length - 1] != '\n') {
            fault = at_line(line, "line too long for a record");
            break;
        }
        while (length && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '\t'))
            text[--length] = 0;
        size_t start = 0;
        while (start < length && (text[start] == ' ' || text[start] == '\t')) ++start;
        if (start == length) continue; // blank lines are allowed
        if (text[start] != ':') {
            fault = at_line(line, "not a record (no ':' at its start)");
            break;
        }
        const char* digits = text + start + 1;
        size_t count_digits = length - start - 1;
        if (count_digits % 2 || count_digits < 10) {
            fault = at_line(line, "record too short or of odd length");
            break;
        }
        std::vector<uint8_t> r(count_digits / 2);
        for (size_t i = 0; i < r.size() && fault.empty(); ++i) {
            int high = hex_digit_value(digits[2 * i]), low = hex_digit_value(digits[2 * i + 1]);
            if (high < 0 || low < 0) fault = at_line(line, "character that is not a hex digit");
            else r[i] = uint8_t(high * 16 + low);
        }
        if (!fault.empty()) break;
        unsigned count = r[0];
        if (r.size() != count + 5u) {
            fault = at_line(line, "record length does not match its byte count");
            break;
        }
        unsigned sum = 0;
        for (uint8_t b : r) sum += b;
        if (sum & 0xFF) {
            fault = at_line(line, "checksum error");
            break;
        }
        unsigned address = unsigned(r[1]) << 8 | r[2];
        switch (r[3]) {
        case 0:
            if (address + count > hex_image_bytes) fault = at_line(line, "data beyond the 8 KiB window");
            else std::memcpy(&bytes[address], &r[4], count);
            break;
        case 1: ended = true; break;
        case 2:
        case 4:
            if (count != 2) fault = at_line(line, "malformed extended address record");
            else if (r[4] || r[5]) fault = at_line(line, "extended address beyond the 8 KiB window");
            break;
        case 3:
        case 5: break;
        default: fault = at_line(line, "unknown record type");
        }
    }
    bool read_error = std::ferror(f);
    std::fclose(f);
    if (!fault.empty()) return fault;
    if (read_error) return "read error";
    if (!ended) return "no end record (the file is cut short)";
    std::memcpy(image, bytes.data(), hex_image_bytes);
    return "";
}
