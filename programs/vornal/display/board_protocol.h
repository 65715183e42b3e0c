// The DSP board as vornal speaks to it: ports at iobase, the memory window at membase.
#pragma once
#include <cstdint>

constexpr uint16_t board_status_port = 0;   // read: 58h when a finished spectrum is waiting
constexpr uint16_t board_counter0_port = 4; // write: timer counter 0
constexpr uint16_t board_start_port = 6;    // read: start strobe; write: timer counter 2
constexpr uint16_t board_counter2_port = 6;
constexpr uint16_t board_stop_port = 7;     // read: stop strobe; write: timer control word
constexpr uint16_t board_control_port = 7;
constexpr uint8_t board_ready = 0x58;       // "X"
constexpr uint8_t timer_counter0_mode2 = 0x34;
constexpr uint8_t timer_counter2_mode2 = 0xB4;
constexpr uint16_t program_words = 4096;    // window words 0-4095: the program image
constexpr uint16_t result_block_word = 512; // window words 512-767: the result block
constexpr uint16_t result_words = 256;
