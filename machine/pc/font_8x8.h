// The 8 x 8 glyphs the BIOS uses for text in the CGA graphics mode, code page 437 order.
#pragma once
#include <cstdint>

extern const uint8_t font_8x8[256][8];
