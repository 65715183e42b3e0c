// Text in the mode 10h screen: the small 5 x 7 font (scales 1-3) and the large 8 x 14 font.
#pragma once
#include <cstdint>

#include "pc/bus.h"

// small_font.cpp and large_font.cpp: the glyph tables, converted from ega/fonts/.
extern const uint8_t small_font[128 * 9];
extern const uint8_t large_font[256 * 16];

// text.cpp: glyphs, the text cursor and formatted text.

extern int16_t text_x;
extern int16_t text_y;
extern int16_t text_colour;
extern int16_t text_background; // negative: transparent

void small_char(int16_t c, int16_t x, int16_t y, int16_t colour);
// Scale 1 is small_char; scales 2 and 3 draw each pixel of the glyph as a 2 x 2 or 3 x 3
// block, the cell standing on line y all the same. Other scales are held to 1..3.
void small_char_scaled(int16_t c, int16_t x, int16_t y, int16_t colour, int16_t scale);
void draw_small_glyph(const uint8_t* glyph, int16_t x, int16_t top, int16_t colour);
void large_char(int16_t c, int16_t x, int16_t y, int16_t colour);
void large_char_opaque(int16_t c, int16_t x, int16_t y, int16_t colour, int16_t background);
void set_text_cursor(int16_t x, int16_t y, int16_t colour, int16_t background);
void text_cursor_at(int16_t row, int16_t column, int16_t colour);
void put_text_char(int16_t c);
void put_text_string(const char* s);
void gprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void gprintf_small(const char* format, ...) __attribute__((format(printf, 1, 2)));
