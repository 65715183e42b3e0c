// EGA hardware access: mode set, graphics-controller, sequencer and palette registers, the
// retrace wait, whole-screen clear and linear-to-far addresses (mode 10h, 640 x 350).
#pragma once
#include <cstdint>

#include "pc/bus.h"

constexpr uint16_t ega_attribute_port = 0x3C0;
constexpr uint16_t ega_sequencer_index = 0x3C4;
constexpr uint16_t ega_sequencer_data = 0x3C5;
constexpr uint16_t ega_graphics_index = 0x3CE;
constexpr uint16_t ega_graphics_data = 0x3CF;
constexpr uint16_t ega_input_status_1 = 0x3DA;

// Graphics controller register indices.
constexpr uint8_t gc_set_reset = 0;
constexpr uint8_t gc_enable_set_reset = 1;
constexpr uint8_t gc_data_rotate = 3;
constexpr uint8_t gc_read_map_select = 4;
constexpr uint8_t gc_bit_mask = 8;
// Sequencer register index.
constexpr uint8_t seq_map_mask = 2;

constexpr uint16_t ega_segment = 0xA000;
constexpr int16_t screen_columns = 640;
constexpr int16_t screen_lines = 350;
constexpr uint16_t bytes_per_line = 80;
constexpr uint16_t plane_bytes = 28000;

// registers.cpp: mode set, register writes, linear-to-far addresses.
void set_video_mode(int16_t mode);
void write_graphics_reg(int16_t index, int16_t value);
void write_sequencer_reg(int16_t index, int16_t value);
far_addr linear_to_far(uint32_t linear);

// palette.cpp: the palette registers and the library's shadow of them (the colour bits of
// set_palette_rgb are tables in drawing_tables.cpp).
extern uint8_t palette_shadow[16];
extern const uint16_t red_bits[4];
extern const uint16_t green_bits[4];
extern const uint16_t blue_bits[4];
void write_palette_reg(int16_t index, int16_t value);
void set_palette(int16_t index, int16_t value);
void set_palette_rgb(int16_t index, int16_t red, int16_t green, int16_t blue);

// clear_screen.cpp: the whole screen in one colour.
void clear_screen(int16_t colour);

// retrace.cpp: the wait for the start of a vertical retrace.
void wait_retrace();
