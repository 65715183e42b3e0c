// Mode set through the BIOS, the register pairs of the graphics controller and the sequencer,
// and far addresses of linear ones.
#include "ega/ega_hw.h"
#include "ega/ega_ports.h"
#include "pc/bios.h"

void set_video_mode(int16_t mode) { bios_set_video_mode(uint8_t(mode & 0xFF)); }

void write_graphics_reg(int16_t index, int16_t value) {
    graphics_out(uint8_t(index & 0xFF), uint8_t(value & 0xFF));
}

void write_sequencer_reg(int16_t index, int16_t value) {
    sequencer_out(uint8_t(index & 0xFF), uint8_t(value & 0xFF));
}

// Segment from bits 4..19, offset from bits 0..3: the offset is always 0..15.
far_addr linear_to_far(uint32_t linear) {
    uint16_t segment = uint16_t((linear >> 4) & 0xFFFF);
    uint16_t offset = uint16_t(linear & 0x0F);
    return make_far(segment, offset);
}
