// The EGA adapter: one record of its state, shared by the files of its register groups. What
// the rest of the system may read of it, and the names of its ports and register indices, are
// in pc/ega.h.
//
// Display memory in mode 10h is four planes of 64 KiB (an adapter with 256 KiB), stored packed:
// element n of `planes` holds byte n of plane p in its bits 8p..8p+7, so a CPU read loads all
// four latches in one move and a write-mode-0 write is a handful of word operations. The
// screen shows offsets 0..27999 of each plane. Modes 3 and 6 use plain memory at B800h.
#pragma once
#include <cstdint>

#include "pc/ega.h"

// ---- Register map
//
// Each register bit by bit: "planes" is one bit per plane (bit p, plane p), "." a bit the model
// keeps as written but does not act on, and on the right the accessor of ega_state that reads
// the field. Registers marked "kept" are stored and read back and change nothing else. The
// indices are named in pc/ega.h after their registers: ega_gc_bit_mask, ega_seq_map_mask,
// ega_attr_colour_plane_enable.
//
// Graphics controller: 3CEh takes the index (bits 0-3), 3CFh the register.
//
//   index  register             7   6   5   4   3   2   1   0
//   0      Set/Reset            .   .   .   . [  planes 3-0  ]  set_reset()
//   1      Enable Set/Reset     .   .   .   . [  planes 3-0  ]  enable_set_reset()
//   2      Colour Compare       .   .   .   . [  planes 3-0  ]  kept
//   3      Data Rotate          .   .   . [ func ][  count   ]  data_rotate_function(),
//                                                               data_rotate_count()
//   4      Read Map Select      .   .   .   .   .   . [plane ]  read_map_select()
//   5      Mode                 .   .   .   .   .   .   .   .   kept: write mode 0 only
//   6      Miscellaneous        .   .   .   .   .   .   .   .   kept: the mode set maps memory
//   7      Colour Don't Care    .   .   .   . [  planes 3-0  ]  kept
//   8      Bit Mask           [one bit per pixel of the byte ]  bit_mask()
//
//   Set/Reset: the value a write puts into each plane whose Enable Set/Reset bit is set, in
//     place of the CPU byte (bit set: FFh, clear: 00h).
//   count: how far the CPU byte is rotated right before anything else is done with it.
//   func: how the result meets the latches: 0 replace, 1 AND, 2 OR, 3 XOR.
//   plane: the plane a CPU read returns (a read loads all four latches regardless).
//   Bit Mask: a set bit takes the new value, a clear bit keeps the latched one.
//
// Sequencer: 3C4h takes the index (bits 0-2), 3C5h the register.
//
//   index  register             7   6   5   4   3   2   1   0
//   0, 1   Reset, Clocking      .   .   .   .   .   .   .   .   kept
//   2      Map Mask             .   .   .   . [  planes 3-0  ]  map_mask()
//   3, 4   Char Map, Mem Mode   .   .   .   .   .   .   .   .   kept
//
//   Map Mask: the planes a write reaches; the others keep their byte.
//
// Attribute controller: 3C0h, index and data bytes in turn through a flip-flop.
//
//   index byte                  7   6   5   4   3   2   1   0
//                               .   . [p ][ register 00h-1Fh ]  palette_to_display(),
//                                                               attribute_register()
//   register                    7   6   5   4   3   2   1   0
//   00h-0Fh Palette             .   . [r'  g'  b'][r   g   b ]  palette(n)
//   10h   Mode Control          .   .   .   . [b ]  .   .   .   blink_enabled()
//   11h   Overscan              .   .   .   .   .   .   .   .   kept
//   12h   Colour Plane Enable   .   .   .   . [  planes 3-0  ]  colour_plane_enable()
//   13h   Horizontal Panning    .   .   .   .   .   .   .   .   kept
//
//   p: set, the display has the palette (and writes to it are ignored); clear, the palette is
//     open for writing and the screen shows black.
//   Palette: a 6-bit colour, r g b at two thirds of full strength and r' g' b' at one third.
//   b: set, attribute bit 7 of a text cell blinks it; clear, it brightens the background.
//   Colour Plane Enable: the planes that take part in a pixel's colour index.
//
// Input Status 1: 3DAh, read only; a read also sets the attribute flip-flop to "index".
//
//   3DAh                        7   6   5   4   3   2   1   0
//                               .   .   .   . [v ]  .   . [d ]  ega_status_vertical_retrace,
//                                                               ega_status_display_disabled
//
//   v: in the vertical retrace; d: display disabled, which the model sets with v.

// Bits first_bit .. first_bit + width - 1 of a register, shifted down: every field of the map
// is read in this one form, (register, first bit, width).
constexpr uint8_t ega_field(uint8_t reg, int first_bit, int width) {
    return uint8_t((reg >> first_bit) & ((1u << width) - 1));
}

struct ega_state {
    uint8_t mode; // 3, 6 or 10h

    uint32_t planes[ega_plane_size]; // packed planes, see above
    uint32_t latches;                // packed like planes
    uint8_t text_memory[ega_text_memory_size];

    // Graphics controller (3CEh/3CFh).
    uint8_t graphics_index;
    uint8_t graphics[16];
    uint8_t set_reset() const { return ega_field(graphics[ega_gc_set_reset], 0, 4); }
    uint8_t enable_set_reset() const { return ega_field(graphics[ega_gc_enable_set_reset], 0, 4); }
    uint8_t data_rotate_count() const { return ega_field(graphics[ega_gc_data_rotate], 0, 3); }
    uint8_t data_rotate_function() const { return ega_field(graphics[ega_gc_data_rotate], 3, 2); }
    uint8_t read_map_select() const { return ega_field(graphics[ega_gc_read_map_select], 0, 2); }
    uint8_t bit_mask() const { return ega_field(graphics[ega_gc_bit_mask], 0, 8); }

    // Sequencer (3C4h/3C5h).
    uint8_t sequencer_index;
    uint8_t sequencer[8];
    uint8_t map_mask() const { return ega_field(sequencer[ega_seq_map_mask], 0, 4); }

    // Attribute controller (3C0h): the last index byte, the index/data flip-flop and the
    // registers (00h..0Fh palette, 10h..13h control).
    uint8_t attribute_index;
    bool attribute_expects_data;
    uint8_t attribute[32];
    uint8_t attribute_register() const { return ega_field(attribute_index, 0, 5); }
    bool palette_to_display() const { return ega_field(attribute_index, 5, 1); }
    uint8_t palette(int n) const { return ega_field(attribute[ega_attr_palette + (n & 15)], 0, 6); }
    bool blink_enabled() const { return ega_field(attribute[ega_attr_mode_control], 3, 1); }
    uint8_t colour_plane_enable() const {
        return ega_field(attribute[ega_attr_colour_plane_enable], 0, 4);
    }

    // Write mode 0 precomputed from the registers, each expanded to the four packed planes,
    // so that a memory write does no per-plane work. A register write only marks them stale:
    // the library programs several registers for every byte it paints, so they are worked
    // out once, at the next memory write.
    bool write_mode_stale;
    uint32_t set_reset_bits;        // set_reset(), each set plane's byte FFh
    uint32_t enable_set_reset_bits; // enable_set_reset(), likewise
    uint32_t bit_mask_bits;         // bit_mask() repeated in every plane
    uint32_t map_mask_bits;         // map_mask(), each set plane's byte FFh
    uint8_t rotate_count;           // data_rotate_count()
    uint8_t rotate_function;        // data_rotate_function()

    // Input Status 1: what the last reads of 3DAh saw, to tell a polling loop from one read.
    uint8_t status_last;
    uint8_t status_repeats;
    uint64_t status_last_ns;

    // Cursor Location of the CRT controller, as the BIOS sets it (row and column of the
    // text screen; shown only in mode 3 and only on the screen).
    uint8_t cursor_row;
    uint8_t cursor_column;

    // Grows on every change of what the screen shows.
    uint64_t generation;
    // Grows with every mode set (the BIOS homes its cursors then).
    uint64_t mode_sets;
};
extern ega_state ega; // ega_adapter.cpp

inline uint8_t ega_plane_of(uint32_t packed, int plane) {
    return uint8_t(packed >> (8 * (plane & 3)));
}
inline uint32_t ega_expand_planes(uint8_t four_bits) { // bit p set -> byte p FFh
    static constexpr uint32_t expanded[16] = {
        0x00000000, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF,
        0x00FFFF00, 0x00FFFFFF, 0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF,
        0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF};
    return expanded[four_bits & 0x0F];
}

// ---- Internal to the adapter's files

// ega_mode.cpp: the mode set, the ports on the bus, the register reads and the write-mode-0
// values.
void ega_set_mode(uint8_t mode);          // registers at rest, default palette, memory cleared
void ega_claim_ports();
uint8_t ega_graphics_port_read(uint16_t port);
uint8_t ega_sequencer_port_read(uint16_t port);
// ega_attribute.cpp
uint8_t ega_attribute_port_read(uint16_t port);
void ega_attribute_port_write(uint16_t port, uint8_t value);
// ega_status.cpp
uint8_t ega_status_read(uint16_t port);

// ---- Here, inline: the busiest paths. Every pixel the library paints costs seven register
// writes and a read-modify-write of its byte. They are inline so that the bus (pc/bus.h)
// reaches them without a call while the adapter holds the ports and pages.

// Recomputes the write-mode-0 values now. Kept out of line, as a call on the rare path of
// the write below, and defined here so that the adapter's header needs no file above it.
[[gnu::noinline]] inline void ega_graphics_registers_changed() {
    ega.set_reset_bits = ega_expand_planes(ega.set_reset());
    ega.enable_set_reset_bits = ega_expand_planes(ega.enable_set_reset());
    ega.rotate_count = ega.data_rotate_count();
    ega.rotate_function = ega.data_rotate_function();
    ega.bit_mask_bits = ega.bit_mask() * 0x01010101u;
    ega.map_mask_bits = ega_expand_planes(ega.map_mask());
    ega.write_mode_stale = false;
}

// Graphics controller, 3CEh index and 3CFh data. A data write only marks the write-mode-0
// values stale.
inline void ega_graphics_port_write(uint16_t port, uint8_t value) {
    if (port == ega_port_graphics_index) {
        ega.graphics_index = ega_field(value, 0, 4);
        return;
    }
    ega.graphics[ega.graphics_index] = value;
    ega.write_mode_stale = true;
}

// Sequencer, 3C4h index and 3C5h data; Map Mask feeds write mode 0.
inline void ega_sequencer_port_write(uint16_t port, uint8_t value) {
    if (port == ega_port_sequencer_index) {
        ega.sequencer_index = ega_field(value, 0, 3);
        return;
    }
    ega.sequencer[ega.sequencer_index] = value;
    ega.write_mode_stale = true;
}

// A000h-AFFFh (mode 10h), write mode 0 over four planes with their latches. A read loads all
// four latches and returns the plane named by Read Map Select. A write rotates the CPU byte,
// takes Set/Reset instead in the planes whose Enable Set/Reset bit is set, combines the result
// with the latches by the function of Data Rotate, keeps the latched value in the bits that
// Bit Mask leaves out, and stores the result in the planes that Map Mask enables. The A000h
// pages start on a 64 KiB boundary: the low 16 bits of the address are the offset.
inline uint8_t ega_graphics_read(uint32_t linear) {
    ega.latches = ega.planes[uint16_t(linear)];
    return ega_plane_of(ega.latches, ega.read_map_select());
}

inline void ega_graphics_write(uint32_t linear, uint8_t value) {
    if (ega.write_mode_stale) ega_graphics_registers_changed();
    uint32_t& cell = ega.planes[uint16_t(linear)];
    uint32_t latches = ega.latches;
    uint8_t rotated = uint8_t((value >> ega.rotate_count) | (value << ((8 - ega.rotate_count) & 7)));
    uint32_t data = (rotated * 0x01010101u & ~ega.enable_set_reset_bits) |
                    (ega.set_reset_bits & ega.enable_set_reset_bits);
    switch (ega.rotate_function) {
    case 1: data &= latches; break;
    case 2: data |= latches; break;
    case 3: data ^= latches; break;
    default: break;
    }
    data = (data & ega.bit_mask_bits) | (latches & ~ega.bit_mask_bits);
    data = (data & ega.map_mask_bits) | (cell & ~ega.map_mask_bits);
    // Only a change counts: the window presents a screen that painted itself over unchanged.
    if (data != cell) {
        cell = data;
        ++ega.generation;
    }
}

// B800h-BFFFh (modes 3 and 6): plain memory.
inline uint8_t ega_text_read(uint32_t linear) {
    return ega.text_memory[linear & (ega_text_memory_size - 1)];
}

inline void ega_text_write(uint32_t linear, uint8_t value) {
    uint8_t& byte = ega.text_memory[linear & (ega_text_memory_size - 1)];
    if (byte == value) return;
    byte = value;
    ++ega.generation;
}

