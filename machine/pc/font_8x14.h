// The 8 x 14 glyphs of the adapter's text mode, code page 437 order.
#pragma once
#include <cstdint>

extern const uint8_t font_8x14[256][14];
