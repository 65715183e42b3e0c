// Circle outlines and filled circles (midpoint stepping, eight-way symmetry).
#pragma once
#include <cstdint>

void draw_circle(int16_t cx, int16_t cy, int16_t r, int16_t colour);
void fill_circle(int16_t cx, int16_t cy, int16_t r, int16_t colour);
void circle_points(int16_t x, int16_t y);
void circle_spans(int16_t x, int16_t y);
