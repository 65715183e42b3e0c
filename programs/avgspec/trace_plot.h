// The dot trace in CGA display memory: one dot per column, each column remembering its last
// dot so that the next trace erases it first.
#pragma once
#include <cstdint>

constexpr uint16_t cga_segment = 0xB800;
constexpr int plot_columns = 1024;

// Per-column memory, kept from program start to end: the byte offset and bit mask of the
// column's last dot (mask 0: none).
extern uint16_t last_dot_addr[plot_columns];
extern uint8_t last_dot_mask[plot_columns];

// Draws rows[c] in column c for c = n - 1 down to 1; rows outside 0..199 show no dot.
void plot_trace(const int16_t* rows, int n);
// Moves column x's dot to row y (no dot when not visible). Columns outside the tables are
// left alone.
void plot_dot(int16_t y, int16_t x, bool visible);
