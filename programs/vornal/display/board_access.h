// vornal's routines for the DSP board and the BIOS clock.
#pragma once
#include <cstdint>

double set_sample_rate(double rate);
void board_start();
void board_stop();
uint8_t board_status();
// Waits until the board reports a finished spectrum. The wait is bounded, so that a board
// without its program (or at another port or window) does not hang the program: a few
// acquisition times of 512 samples at the rate set, never less than two seconds. Past the
// bound the board is stopped and the program ends with a message.
void wait_board_ready();
// Waits for a finished spectrum, stops the board, copies the result block into spectrum and
// starts the board on the next one.
void fetch_spectrum();
void copy_from_board(uint16_t index, uint16_t segment, uint16_t* destination, uint16_t count);
void copy_to_board(uint16_t index, uint16_t segment, const uint16_t* source, uint16_t count);
void swap_bytes(uint16_t* words, uint16_t count);
uint16_t swap_word(uint16_t word);
uint32_t read_ticks();
double elapsed_seconds(uint32_t start, uint32_t end);
