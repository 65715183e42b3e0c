// Reading an Intel hexadecimal object file into a byte image.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int hex_record_limit = 64; // data bytes in one record, at most

// The reader's own record, valid while a file is being read.
struct hex_reader_record {
    uint8_t* destination; // the image being filled
    uint16_t checksum;    // running sum of the current record's bytes; the low 8 bits count
    uint16_t capacity;    // size of the image in bytes
    std::FILE* file;      // the file being read
    char file_name[64];   // its name, for every message
};

extern hex_reader_record hex_reader;

// Reads the named file into destination (capacity bytes) up to its first record of a type
// other than 0. 1 when the file was read to that record, 0 when it cannot be opened; a file
// that is no plain file or far larger than any image, and any fault in the file, end the
// program through abort_program.
int read_hex_file(const char* name, uint8_t* destination, uint16_t capacity);
// One record: 1 after a data record (stored), 0 after a record of any other type.
int read_hex_record();
// Two hex digits, high first, as one byte, added to checksum.
uint8_t hex_byte();
// One hex digit, either case: 0 to 15.
uint8_t hex_digit();
// The next character of the file.
char next_hex_char();
