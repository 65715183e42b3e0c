// Helpers for the board's tests: power-on, images, the timer, polling.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine_parts.h"

constexpr uint16_t test_port = test_board_port;
constexpr uint16_t test_segment = test_board_segment;

// A fresh board at port 300h, window D000h, clock 25 MHz.
void power(const char* input, const char* pace);
// The processor words of an Intel-hex file (high byte first in the file), 4096 of them.
std::vector<uint16_t> read_image(const std::string& path);
// The window's bytes once those words are in it (low byte first), as the processor checks them.
std::vector<uint8_t> window_bytes(const std::vector<uint16_t>& words);
// Writes the words into the window as PC words, as a loader does.
void put_image(const std::vector<uint16_t>& words);
void program_timer(uint16_t divisor);
// Polls the status up to polls times; true as soon as it reads 58h.
bool poll_ready(int polls);
uint16_t result_word(int k);
int peak_line();
