// Text in the mode 10h screen: the small font at scales 1 to 3, the large font transparent or
// opaque, the text cursor and the two formatted prints.
//
// Both fonts stand on line y of the position given. Pixels of a cell that fall outside the
// screen are skipped by set_pixel and plot_point, so text at the edges is cut, never wrapped
// into other memory.
#include "ega/text.h"

#include <cstdarg>
#include <cstdio>

#include "ega/ega_hw.h"
#include "ega/ega_ports.h"
#include "ega/primitives.h"

int16_t text_x = 0;
int16_t text_y = 0;
int16_t text_colour = 0;
int16_t text_background = 0;

namespace {

// One formatted print holds at most this many characters; longer text is cut.
constexpr int format_buffer_size = 200;

int16_t add(int16_t a, int v) { return int16_t(a + v); }

const uint8_t* small_glyph(int16_t c) { return &small_font[9 * (c & 0x7F)]; }
const uint8_t* large_glyph(int16_t c) { return &large_font[16 * (c & 0xFF)]; }

} // namespace

void draw_small_glyph(const uint8_t* glyph, int16_t x, int16_t top, int16_t colour) {
    graphics_out(gc_data_rotate, 0);
    graphics_out(gc_set_reset, uint8_t(colour & 0x0F));
    graphics_out(gc_enable_set_reset, 0x0F);
    for (int row = 0; row < 9; ++row) {
        int16_t line = add(top, row);
        int16_t column = x;
        // Bit 7 is the leftmost column; the row ends at its last set bit.
        for (uint8_t bits = glyph[row]; bits != 0; bits = uint8_t(bits << 1)) {
            if (bits & 0x80) plot_point(column, line);
            column = add(column, 1);
        }
    }
    graphics_out(gc_set_reset, 0);
    graphics_out(gc_enable_set_reset, 0);
    graphics_out(gc_bit_mask, 0xFF);
}

void small_char(int16_t c, int16_t x, int16_t y, int16_t colour) {
    draw_small_glyph(small_glyph(c), x, add(y, -6), colour);
}

// Above scale 1 each row is taken from bit 0 (the rightmost column) upwards, and every set bit
// becomes a block of scale x scale pixels whose bottom line is the row's own line.
void small_char_scaled(int16_t c, int16_t x, int16_t y, int16_t colour, int16_t scale) {
    if (scale <= 1) {
        small_char(c, x, y, colour);
        return;
    }
    if (scale > 3) scale = 3;
    const uint8_t* glyph = small_glyph(c);
    for (int row = 0; row < 9; ++row) {
        int16_t yl = add(y, scale * (row - 6));
        int k = 0;
        for (uint8_t bits = glyph[row]; bits != 0; bits = uint8_t(bits >> 1), ++k) {
            if (!(bits & 1)) continue;
            int16_t xk = add(x, scale * (7 - k));
            for (int dy = 1 - scale; dy <= 0; ++dy)
                for (int dx = 0; dx < scale; ++dx) set_pixel(add(xk, dx), add(yl, dy), colour);
        }
    }
}

// Byte j of a large glyph is the line j from the bottom of the 16-line cell, on y + 5 - j;
// bit 0 is the leftmost column.
void large_char(int16_t c, int16_t x, int16_t y, int16_t colour) {
    const uint8_t* glyph = large_glyph(c);
    for (int j = 0; j < 16; ++j) {
        int16_t line = add(y, 5 - j);
        int k = 0;
        for (uint8_t bits = glyph[j]; bits != 0; bits = uint8_t(bits >> 1), ++k)
            if (bits & 1) set_pixel(add(x, k), line, colour);
    }
}

void large_char_opaque(int16_t c, int16_t x, int16_t y, int16_t colour, int16_t background) {
    const uint8_t* glyph = large_glyph(c);
    for (int j = 0; j < 16; ++j) {
        int16_t line = add(y, 5 - j);
        for (int k = 0; k < 8; ++k)
            set_pixel(add(x, k), line, (glyph[j] >> k) & 1 ? colour : background);
    }
}

void set_text_cursor(int16_t x, int16_t y, int16_t colour, int16_t background) {
    text_x = x;
    text_y = y;
    text_colour = colour;
    text_background = background;
}

void text_cursor_at(int16_t row, int16_t column, int16_t colour) {
    set_text_cursor(int16_t(8 * column), int16_t(14 * row + 9), colour, -1);
}

// No byte has a control meaning: a newline draws its symbol like any other code.
void put_text_char(int16_t c) {
    if (text_background >= 0)
        large_char_opaque(c, text_x, text_y, text_colour, text_background);
    else
        large_char(c, text_x, text_y, text_colour);
    text_x = add(text_x, 8);
    if (text_x >= 632) {
        text_x = 0;
        text_y = add(text_y, 14);
        if (text_y >= 336) text_y = 8;
    }
}

void put_text_string(const char* s) {
    for (; *s != '\0'; ++s) put_text_char(uint8_t(*s));
}

void gprintf(const char* format, ...) {
    char text[format_buffer_size];
    va_list args;
    va_start(args, format);
    if (vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    va_end(args);
    put_text_string(text);
}

void gprintf_small(const char* format, ...) {
    char text[format_buffer_size];
    va_list args;
    va_start(args, format);
    if (vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    va_end(args);
    for (const char* s = text; *s != '\0'; ++s) {
        small_char(uint8_t(*s), text_x, text_y, text_colour);
        text_x = add(text_x, 6);
    }
}
