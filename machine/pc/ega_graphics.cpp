// Graphics controller, 3CEh index and 3CFh data: Set/Reset, Enable Set/Reset, Data Rotate,
// Read Map Select and Bit Mask drive write mode 0; the other registers are kept and ignored.
#include "pc/ega_state.h"

void ega_graphics_registers_changed() {
    ega.set_reset_bits = ega_expand_planes(ega.graphics[0] & 0x0F);
    ega.enable_set_reset_bits = ega_expand_planes(ega.graphics[1] & 0x0F);
    ega.rotate_count = ega.graphics[3] & 7;
    ega.function_select = uint8_t((ega.graphics[3] >> 3) & 3);
    ega.bit_mask_bits = ega.graphics[8] * 0x01010101u;
    ega.map_mask_bits = ega_expand_planes(ega.sequencer[2] & 0x0F);
    ega.write_mode_stale = false;
}

uint8_t ega_graphics_port_read(uint16_t port) {
    return port == 0x3CE ? ega.graphics_index : ega.graphics[ega.graphics_index];
}
