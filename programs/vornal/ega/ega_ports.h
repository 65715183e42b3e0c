// The two-step register writes of the library (index byte, then data byte), inline so that a
// pixel costs only its port accesses.
#pragma once
#include <cstdint>

#include "ega/ega_hw.h"
#include "pc/bus.h"

inline void graphics_out(uint8_t index, uint8_t value) {
    outp(ega_graphics_index, index);
    outp(ega_graphics_data, value);
}
inline void sequencer_out(uint8_t index, uint8_t value) {
    outp(ega_sequencer_index, index);
    outp(ega_sequencer_data, value);
}
// Whether (x, y) lies on the 640 x 350 screen; the library skips every pixel that does not.
inline bool on_screen(int32_t x, int32_t y) {
    return uint32_t(x) < uint32_t(screen_columns) && uint32_t(y) < uint32_t(screen_lines);
}
