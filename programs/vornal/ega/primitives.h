// Drawing primitives of the mode 10h screen: pixels, lines, rectangles, boxes, column runs.
// Pixels that fall outside the screen are skipped, never written elsewhere. Each section
// names the file that implements it.
#pragma once
#include <cstdint>

#include "pc/bus.h"

// drawing_tables.cpp: line offsets and bit masks.
extern const uint16_t row_offset[350];
extern const uint8_t pixel_bit[8];
extern const uint16_t left_edge_mask[8];
extern const uint16_t right_edge_mask[8];

// pixels.cpp: one pixel through the registers, or through the BIOS.
void set_pixel(int16_t x, int16_t y, int16_t colour);
void plot_point(int16_t x, int16_t y); // colour already in Set/Reset; leaves Bit Mask changed
void bios_write_dot(int16_t x, int16_t y, int16_t colour);

// lines.cpp: lines and rectangle outlines.
void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
void draw_rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);

// boxes.cpp: filled boxes and character cells, byte by byte.
void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
void fill_char_cells(int16_t x, int16_t y, int16_t colour, int16_t count);
void rewrite_bytes(far_addr address, int16_t count);

// column_runs.cpp: a run of one bit down consecutive lines, set or cleared.
void or_column_run(uint16_t segment, uint16_t offset, int16_t mask, int16_t count);
void and_column_run(uint16_t segment, uint16_t offset, int16_t mask, int16_t count);
