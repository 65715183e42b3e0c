// Whole-screen clear: all four planes, eight pixels a byte, one read and one write per byte.
#include "ega/ega_hw.h"
#include "ega/ega_ports.h"

void clear_screen(int16_t colour) {
    graphics_out(gc_data_rotate, 0);
    graphics_out(gc_set_reset, uint8_t(colour & 0x0F));
    graphics_out(gc_enable_set_reset, 0x0F);
    graphics_out(gc_bit_mask, 0xFF);
    // A block move from the screen onto itself: each read loads the latches, each write
    // paints the byte's eight pixels with Set/Reset. Map Mask stays at rest (0Fh).
    far_addr screen = linear_to_far(0xA0000);
    for (uint16_t i = 0; i < plane_bytes; ++i) {
        far_addr p = far_add(screen, i);
        far_poke(p, far_peek(p));
    }
    graphics_out(gc_set_reset, 0);
    graphics_out(gc_enable_set_reset, 0);
    graphics_out(gc_bit_mask, 0xFF);
}
