// Single pixels: set_pixel with its own register set-up, plot_point for callers that paint many
// pixels in one colour, and the BIOS pixel. Pixels outside the screen are skipped.
#include "ega/ega_hw.h"
#include "ega/ega_ports.h"
#include "ega/primitives.h"
#include "pc/bios.h"

namespace {
// Read-modify-write (an increment) of the pixel's byte: the read loads the latches, the write
// paints Set/Reset under Bit Mask.
inline void touch_pixel_byte(int16_t x, int16_t y) {
    uint16_t offset = uint16_t(row_offset[y] + (x >> 3));
    uint8_t b = peekb(ega_segment, offset);
    pokeb(ega_segment, offset, uint8_t(b + 1));
}
} // namespace

void set_pixel(int16_t x, int16_t y, int16_t colour) {
    if (!on_screen(x, y)) return;
    graphics_out(gc_data_rotate, 0);
    graphics_out(gc_set_reset, uint8_t(colour & 0x0F));
    graphics_out(gc_enable_set_reset, 0x0F);
    graphics_out(gc_bit_mask, pixel_bit[x & 7]);
    touch_pixel_byte(x, y);
    graphics_out(gc_set_reset, 0);
    graphics_out(gc_enable_set_reset, 0);
    graphics_out(gc_bit_mask, 0xFF);
}

void plot_point(int16_t x, int16_t y) {
    if (!on_screen(x, y)) return;
    graphics_out(gc_bit_mask, pixel_bit[x & 7]);
    touch_pixel_byte(x, y);
}

void bios_write_dot(int16_t x, int16_t y, int16_t colour) {
    bios_write_pixel(uint16_t(x), uint16_t(y), uint8_t(colour & 0xFF), 0);
}
