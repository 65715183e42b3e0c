// The adapter as a whole: its state record, its place on the bus and what tests inspect.
#include "pc/ega_state.h"
#include "machine.h"

// The one adapter record, changed by the port handlers and mode sets; the accessors below reach it
// directly, without bus, latches or write mode.
ega_state ega;

void ega_setup() {
    ega_claim_ports();
    ega_set_mode(3);
}

uint8_t ega_plane_byte(int plane, uint32_t offset) {
    return offset < ega_plane_size ? ega_plane_of(ega.planes[offset], plane) : 0;
}

void ega_set_plane_byte(int plane, uint32_t offset, uint8_t value) {
    if (offset >= ega_plane_size) return;
    int shift = 8 * (plane & 3);
    // Each word holds one offset of all four planes, a byte apiece: plane 2 gives shift 16, so
    // only bits 16-23 change.
    ega.planes[offset] = (ega.planes[offset] & ~(0xFFu << shift)) | (uint32_t(value) << shift);
    ++ega.generation;
}

uint8_t ega_latch(int plane) { return ega_plane_of(ega.latches, plane); }
// An index past the end wraps: 16 reads register 0.
uint8_t ega_graphics_reg(int index) { return ega.graphics[index & 15]; }
uint8_t ega_sequencer_reg(int index) { return ega.sequencer[index & 7]; }
uint8_t ega_palette_reg(int index) { return ega.palette(index); }
bool ega_attribute_expects_index() { return !ega.attribute_expects_data; }
bool ega_palette_to_display() { return ega.palette_to_display(); }
