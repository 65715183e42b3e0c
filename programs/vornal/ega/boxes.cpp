// Filled boxes: per line, the left edge byte under its mask, the whole bytes between in one
// block move, then the right edge byte.
#include "ega/ega_hw.h"
#include "ega/primitives.h"

void rewrite_bytes(far_addr address, int16_t count) {
    for (int16_t i = 0; i < count; ++i) {
        far_addr p = far_add(address, i);
        far_poke(p, far_peek(p));
    }
}

void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    // Only the part of the box on the screen is painted.
    if (x1 > screen_columns - 1 || y1 > screen_lines - 1 || x2 < 0 || y2 < 0) return;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > screen_columns - 1) x2 = screen_columns - 1;
    if (y2 > screen_lines - 1) y2 = screen_lines - 1;

    far_addr p = far_add(linear_to_far(0xA0000), bytes_per_line * y1 + (x1 >> 3));
    int16_t rows = int16_t(y2 - y1 + 1);
    int16_t mid = int16_t((x2 >> 3) - (x1 >> 3) - 1); // whole bytes between the edge bytes
    uint16_t left = left_edge_mask[x1 & 7];
    uint16_t right = right_edge_mask[x2 & 7];
    if (mid < 0) { // both edges in one byte
        left &= right;
        mid = 0;
        right = 0;
    }
    write_graphics_reg(gc_data_rotate, 0);
    write_graphics_reg(gc_set_reset, int16_t(colour & 0xFF));
    write_graphics_reg(gc_enable_set_reset, 0x0F);
    for (int16_t line = 0; line < rows; ++line) {
        write_graphics_reg(gc_bit_mask, int16_t(left));
        far_poke(p, uint8_t(far_peek(p) & 1));
        p = far_add(p, 1);
        write_graphics_reg(gc_bit_mask, 0xFF);
        rewrite_bytes(p, mid);
        p = far_add(p, mid);
        write_graphics_reg(gc_bit_mask, int16_t(right));
        far_poke(p, uint8_t(far_peek(p) & 1));
        p = far_add(p, 1);
        p = far_add(p, 78 - mid); // the left edge byte of the next line
    }
    write_graphics_reg(gc_set_reset, 0);
    write_graphics_reg(gc_enable_set_reset, 0);
    write_graphics_reg(gc_bit_mask, 0xFF);
}

// The background of count large-font cells at text position (x, y).
void fill_char_cells(int16_t x, int16_t y, int16_t colour, int16_t count) {
    fill_box(x, int16_t(y - 10), int16_t(x + 8 * count), int16_t(y + 5), colour);
}
