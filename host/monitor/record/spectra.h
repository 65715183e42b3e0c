// The spectra file (DSPBOARD_SPECTRA=FILE.csv): one line for each block that the board
// finishes, written as it goes.
#pragma once
#include <cstdint>

// Reads DSPBOARD_SPECTRA and creates its file: a name that does not end in .csv or a file
// that cannot be written is a setting error.
void spectra_setup();
// A finished block (the machine's block_done hook).
void spectra_block(const uint16_t* words, double board_time_s, double rate);
// The end of the run: the file closed.
void spectra_end();
