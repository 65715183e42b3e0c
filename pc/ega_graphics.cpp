// Graphics controller, 3CEh index and 3CFh data: Set/Reset, Enable Set/Reset, Data Rotate,
// Read Map Select and Bit Mask drive write mode 0; the other registers are kept and ignored.
#include "pc/ega_state.h"

void ega_graphics_registers_changed() {
    ega.set_reset_bits = ega_expand_planes(ega.graphics[0] & 0x0F);
    ega.enable_set_reset_bits = ega_expand_planes(ega.graphics[1] & 0x0F);
    ega.rotate_count = ega.graphics[3] & 7;
    ega.function_select = uint8_t((ega.graphics[3] >> 3) & 3);
    ega.read_plane_shift = uint8_t(8 * (ega.graphics[4] & 3));
    ega.bit_mask_bits = ega.graphics[8] * 0x01010101u;
    ega.map_mask_bits = ega_expand_planes(ega.sequencer[2] & 0x0F);
}

uint8_t ega_graphics_port_read(uint16_t port) {
    return port == 0x3CE ? ega.graphics_index : ega.graphics[ega.graphics_index];
}

void ega_graphics_port_write(uint16_t port, uint8_t value) {
    if (port == 0x3CE) {
        ega.graphics_index = value & 0x0F;
        return;
    }
    ega.graphics[ega.graphics_index] = value;
    // Only the registers of write mode 0 need the derived values recomputed.
    switch (ega.graphics_index) {
    case 0: ega.set_reset_bits = ega_expand_planes(value & 0x0F); break;
    case 1: ega.enable_set_reset_bits = ega_expand_planes(value & 0x0F); break;
    case 3:
        ega.rotate_count = value & 7;
        ega.function_select = uint8_t((value >> 3) & 3);
        break;
    case 4: ega.read_plane_shift = uint8_t(8 * (value & 3)); break;
    case 8: ega.bit_mask_bits = value * 0x01010101u; break;
    default: break;
    }
}
