// Sequencer, 3C4h index and 3C5h data. Map Mask (index 2) picks the planes a write reaches;
// the other registers are kept and ignored.
#include "pc/ega_state.h"

uint8_t ega_sequencer_port_read(uint16_t port) {
    return port == 0x3C4 ? ega.sequencer_index : ega.sequencer[ega.sequencer_index];
}
