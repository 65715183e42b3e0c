// Sequencer, 3C4h index and 3C5h data. Map Mask (index 2) picks the planes a write reaches;
// the other registers are kept and ignored.
#include "pc/ega_state.h"

uint8_t ega_sequencer_port_read(uint16_t port) {
    return port == 0x3C4 ? ega.sequencer_index : ega.sequencer[ega.sequencer_index];
}

void ega_sequencer_port_write(uint16_t port, uint8_t value) {
    if (port == 0x3C4) {
        ega.sequencer_index = value & 7;
        return;
    }
    ega.sequencer[ega.sequencer_index] = value;
    if (ega.sequencer_index == 2) ega.map_mask_bits = ega_expand_planes(value & 0x0F);
}
