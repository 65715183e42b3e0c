#include "control/hex_file.h"

#include <cstring>

#include "abort_program.h"
#include "control/bounded_file.h"
#include "control/number_text.h"

namespace {
// A program image of 4096 words is some 25 kB of records; a file far larger is not one (and a
// search for the next record through it would take its time).
constexpr long longest_hex_file = 1 << 20;
} // namespace

hex_reader_record hex_reader = {};

char next_hex_char() {
    int c = std::fgetc(hex_reader.file);
    // A file without an end record also arrives here, as the search for the next colon runs out of
    // characters.
    if (c == EOF) abort_program("premature end-of-file in %s", hex_reader.file_name);
    return static_cast<char>(c);
}

uint8_t hex_digit() {
    int value = hex_value(next_hex_char());
    if (value < 0) abort_program("invalid hex character in %s", hex_reader.file_name);
    return static_cast<uint8_t>(value);
}

uint8_t hex_byte() {
    uint8_t high = hex_digit();
    uint8_t low = hex_digit();
    auto byte = static_cast<uint8_t>(high * 16 + low);
    hex_reader.checksum = static_cast<uint16_t>(hex_reader.checksum + byte);
    return byte;
}

int read_hex_record() {
    while (next_hex_char() != ':') {
    }
    hex_reader.checksum = 0;
    uint8_t count = hex_byte();
    // Checked before the data bytes are read, since data holds no more than this.
    if (count > hex_record_limit)
        abort_program("hex record too large in file: %s", hex_reader.file_name);
    // High byte first: 01 and 20 give 0120h, byte 288 of the image.
    unsigned address = hex_byte() * 256u;
    address += hex_byte();
    uint8_t type = hex_byte();
    uint8_t data[hex_record_limit];
    for (int i = 0; i < count; i++) data[i] = hex_byte();
    hex_byte(); // the checksum byte itself
    // The checksum byte brings the sum to a multiple of 256: 01 00 00 00 5A adds up to 5Bh and
    // needs A5h.
    if ((hex_reader.checksum & 0xFF) != 0)
        abort_program("check sum error in input file: %s", hex_reader.file_name);
    if (type != 0) return 0; // end of file, and every other type with it
    // The sum is formed in unsigned, so an address near FFFFh cannot wrap round to a small one and
    // pass.
    if (address + count > hex_reader.capacity)
        abort_program("address out of range in input file: %s", hex_reader.file_name);
    if (count > 0) std::memcpy(hex_reader.destination + address, data, count);
    return 1;
}

int read_hex_file(const char* name, uint8_t* destination, uint16_t capacity) {
    std::snprintf(hex_reader.file_name, sizeof hex_reader.file_name, "%s", name);
    hex_reader.destination = destination;
    hex_reader.capacity = capacity;
    bounded_file opened = open_bounded(name, longest_hex_file);
    if (opened.refusal)
        abort_program("cannot read code file %s (%s)", hex_reader.file_name, opened.refusal);
    hex_reader.file = opened.file;
    if (hex_reader.file == nullptr) return 0;
    while (read_hex_record()) {
    }
    std::fclose(hex_reader.file);
    hex_reader.file = nullptr;
    return 1;
}
