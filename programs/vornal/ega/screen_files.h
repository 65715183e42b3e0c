// Whole-screen and palette files (.scr): 16 palette bytes, then planes 0, 2, 1, 3.
#pragma once
#include <cstdint>

#include "pc/bus.h"

// Loading stages all four planes in memory before painting, so a truncated file changes at most
// the palette.
int16_t read_pallete_file(const char* name);
int16_t read_screen_file(const char* name);
int16_t save_screen_file(const char* path);
void alloc_plane_buffers();
void free_plane_buffers();
// Needs all four buffers allocated and filled; call it before free_plane_buffers.
void planes_to_screen();
void write_screen_byte(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, far_addr address);
[[noreturn]] void graphics_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
