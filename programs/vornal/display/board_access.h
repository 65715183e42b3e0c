// vornal's routines for the DSP board and the BIOS clock.
#pragma once
#include <cstdint>

double set_sample_rate(double rate);
void board_start();
void board_stop();
uint8_t board_status();
void fetch_spectrum();
void copy_from_board(uint16_t index, uint16_t segment, uint16_t* destination, uint16_t count);
void copy_to_board(uint16_t index, uint16_t segment, const uint16_t* source, uint16_t count);
void swap_bytes(uint16_t* words, uint16_t count);
uint16_t swap_word(uint16_t word);
uint32_t read_ticks();
double elapsed_seconds(uint32_t start, uint32_t end);
