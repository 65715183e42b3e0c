// Display memory as the CPU sees it.
//
// A000h-AFFFh (mode 10h): write mode 0 over four planes with their latches. A read loads all
// four latches and returns the plane named by Read Map Select. A write rotates the CPU byte,
// takes Set/Reset instead in the planes whose Enable Set/Reset bit is set, combines the result
// with the latches by the function of Data Rotate, keeps the latched value in the bits that Bit
// Mask leaves out, and stores the result in the planes that Map Mask enables.
//
// B800h-BFFFh (modes 3 and 6): plain memory.
#include "pc/ega_state.h"

uint8_t ega_graphics_read(uint32_t linear) {
    // The A000h pages start on a 64 KiB boundary: the low 16 bits are the offset.
    ega.latches = ega.planes[uint16_t(linear)];
    return uint8_t(ega.latches >> ega.read_plane_shift);
}

void ega_graphics_write(uint32_t linear, uint8_t value) {
    uint32_t& cell = ega.planes[uint16_t(linear)];
    uint32_t latches = ega.latches;
    uint8_t rotated = uint8_t((value >> ega.rotate_count) | (value << ((8 - ega.rotate_count) & 7)));
    uint32_t data = (rotated * 0x01010101u & ~ega.enable_set_reset_bits) |
                    (ega.set_reset_bits & ega.enable_set_reset_bits);
    switch (ega.function_select) {
    case 1: data &= latches; break;
    case 2: data |= latches; break;
    case 3: data ^= latches; break;
    default: break;
    }
    data = (data & ega.bit_mask_bits) | (latches & ~ega.bit_mask_bits);
    cell = (data & ega.map_mask_bits) | (cell & ~ega.map_mask_bits);
    ++ega.generation;
}

uint8_t ega_text_read(uint32_t linear) {
    return ega.text_memory[linear & (ega_text_memory_size - 1)];
}

void ega_text_write(uint32_t linear, uint8_t value) {
    ega.text_memory[linear & (ega_text_memory_size - 1)] = value;
    ++ega.generation;
}
