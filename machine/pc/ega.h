// The EGA adapter as the rest of the system sees it: its memory layout, its ports and register
// indices, and what a test or a front-end may read of it after a program ran. The screen
// outputs read the picture through pc/screen.h; the adapter's own record, with every
// register's bits drawn out, is pc/ega_state.h.
#pragma once
#include <cstdint>

// ---- Memory
//
// Mode 10h: four planes of 64 KiB at A000h (an adapter with 256 KiB), of which the screen
// shows offsets 0..27999 of each. Modes 3 and 6: plain memory at B800h.
constexpr uint32_t ega_plane_size = 65536;       // bytes per plane, the whole A000h segment
constexpr uint32_t ega_screen_bytes = 28000;     // bytes per plane that mode 10h shows
constexpr uint32_t ega_text_memory_size = 32768; // B800h-BFFFh
constexpr uint32_t ega_graphics_base = 0xA0000;
constexpr uint32_t ega_text_base = 0xB8000;

// ---- Ports
constexpr uint16_t ega_port_attribute = 0x3C0;      // index and data bytes in turn
constexpr uint16_t ega_port_sequencer_index = 0x3C4;
constexpr uint16_t ega_port_sequencer_data = 0x3C5;
constexpr uint16_t ega_port_graphics_index = 0x3CE;
constexpr uint16_t ega_port_graphics_data = 0x3CF;
constexpr uint16_t ega_port_input_status_1 = 0x3DA; // read only

// ---- Register indices

// Graphics controller.
constexpr uint8_t ega_gc_set_reset = 0;
constexpr uint8_t ega_gc_enable_set_reset = 1;
constexpr uint8_t ega_gc_colour_compare = 2;
constexpr uint8_t ega_gc_data_rotate = 3;
constexpr uint8_t ega_gc_read_map_select = 4;
constexpr uint8_t ega_gc_mode = 5;
constexpr uint8_t ega_gc_miscellaneous = 6;
constexpr uint8_t ega_gc_colour_dont_care = 7;
constexpr uint8_t ega_gc_bit_mask = 8;

// Sequencer.
constexpr uint8_t ega_seq_reset = 0;
constexpr uint8_t ega_seq_clocking_mode = 1;
constexpr uint8_t ega_seq_map_mask = 2;
constexpr uint8_t ega_seq_character_map = 3;
constexpr uint8_t ega_seq_memory_mode = 4;

// Attribute controller: the sixteen palette registers from ega_attr_palette, then the
// control registers. An index byte also carries ega_attr_palette_to_display.
constexpr uint8_t ega_attr_palette = 0x00;
constexpr uint8_t ega_attr_mode_control = 0x10;
constexpr uint8_t ega_attr_overscan = 0x11;
constexpr uint8_t ega_attr_colour_plane_enable = 0x12;
constexpr uint8_t ega_attr_horizontal_panning = 0x13;
constexpr uint8_t ega_attr_palette_to_display = 0x20;

// Input Status 1.
constexpr uint8_t ega_status_display_disabled = 0x01;
constexpr uint8_t ega_status_vertical_retrace = 0x08;

// ---- Inspection (ega_adapter.cpp)
uint8_t ega_plane_byte(int plane, uint32_t offset);   // 0 beyond the plane
void ega_set_plane_byte(int plane, uint32_t offset, uint8_t value); // fixtures; ignored beyond
uint8_t ega_latch(int plane);
uint8_t ega_graphics_reg(int index);
uint8_t ega_sequencer_reg(int index);
uint8_t ega_palette_reg(int index);
bool ega_attribute_expects_index();
bool ega_palette_to_display(); // bit 5 of the last attribute index byte

// ega_picture.cpp (with screen_picture of pc/screen.h)
// Colour index of a pixel of the screen now set (mode 10h: 0..15 through the colour plane
// enable mask; mode 6: 0 or 1); -1 outside the screen or in text mode.
int ega_pixel(int x, int y);
// RGB (0x00RRGGBB) of a 6-bit palette value: bits 0-2 blue, green, red at two thirds, bits
// 3-5 blue, green, red at one third.
uint32_t ega_colour_rgb(uint8_t value);

// ---- The 60 Hz frame (ega_status.cpp)
//
// The clock behind the retrace, nanoseconds from an arbitrary start, and a sleep until such a
// time. Tests put in their own; nullptr puts back the host's monotonic clock.
using ega_clock_now = uint64_t (*)();
using ega_clock_sleep_until = void (*)(uint64_t ns);
void ega_use_clock(ega_clock_now now, ega_clock_sleep_until sleep_until);
constexpr uint64_t ega_retrace_ns = 1200000; // vertical retrace at the start of each frame
// Whether time t lies inside a vertical retrace, and the time of the next change of the bit.
bool ega_in_retrace(uint64_t t);
uint64_t ega_next_retrace_edge(uint64_t t);
// The number of the 60 Hz frame now (the clock above).
uint64_t ega_frame_now();
// Nanoseconds from now to the start of that frame (0 when it has begun).
uint64_t ega_ns_until_frame(uint64_t frame);

// Puts the adapter on the bus, in text mode 3, as at power-on.
void ega_setup();
