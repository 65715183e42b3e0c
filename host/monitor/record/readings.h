// The instrument's readings as text, for monitors that show them beside the picture (the
// page's live region, the terminal's symbols form): the board's rate, the strongest line of
// its newest block (line 0, the steady level, aside) and the text that the PC holds on its
// screen. Kept on the machine's thread.
#pragma once
#include <cstdint>
#include <string>

struct block_peak {
    int line = 0;     // 1..255; 0 before the first block
    double hz = 0.0;  // the line's frequency: line x rate / 512
    uint16_t word = 0;
};

// The strongest line of a block of 256 words (the first of equal maxima).
block_peak readings_peak(const uint16_t* words, double rate);

// A finished block (the machine's block_done hook).
void readings_block(const uint16_t* words, double rate);
// Grows with every block taken.
uint64_t readings_blocks();

// One line: "rate 40000 Hz, peak 1500 Hz (line 19) word 3167"; "" before the first block.
std::string readings_line();
// The text the PC holds on its screen, a line for each row that holds any, its trailing
// blanks cut: the text screen in mode 3; in mode 6 what the BIOS wrote
// that still stands there; nothing in other modes.
std::string readings_screen_text();
