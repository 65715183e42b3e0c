// Putting the DSP program of fft512.hex into the board.
#pragma once
#include <cstdint>

constexpr const char* code_file_name = "fft512.hex";

// Stops the board, reads fft512.hex, writes its 4096 words into the memory window and sets
// code_image; ends the program on any fault. The board is left stopped.
void load_code_file();

// A fresh zero-filled image of 4096 words read from the named file, each word turned into
// the PC's byte order; nullptr only when the file cannot be opened.
uint16_t* read_hex_image(const char* name);
