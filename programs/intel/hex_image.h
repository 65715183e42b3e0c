// The loader's reading of an Intel-hex program file into the board's 8 KiB image.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t hex_image_bytes = 8192;

// Reads path into image (zero-filled first; bytes no record names stay 0). Returns an empty
// string on success, otherwise what is wrong, naming the line.
std::string read_hex_image(const char* path, uint8_t* image);
