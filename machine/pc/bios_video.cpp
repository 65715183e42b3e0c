// BIOS video service 10h: 00h set video mode and 0Ch write graphics pixel.
#include <cstdio>
#include <cstdlib>

#include "pc/bios.h"
#include "pc/ega_state.h"
#include "machine.h"
#include "machine_hooks.h"
#include "pc/screen.h"

void bios_set_video_mode(uint8_t mode) {
    if (mode != 3 && mode != 6 && mode != 0x10) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: video mode %02Xh is not supported by the display adapter "
                             "(it has modes 3, 6 and 10h)\n",
                     machine_program_name(), mode);
        std::exit(1);
    }
    if (screen_is_graphics()) machine_host.screen_left();
    ega_set_mode(mode);
    machine_poll();
}

// Writes the pixel's colour straight into the planes, as the BIOS's own code would, without
// leaving the registers or latches changed. Colour bit 7 XORs the colour into the pixel.
// Pixels outside the screen and pages other than 0 are ignored.
void bios_write_pixel(uint16_t column, uint16_t row, uint8_t colour, uint8_t page) {
    if (page != 0 || column >= 640) return;
    bool exclusive_or = colour & 0x80;
    if (ega.mode == 0x10 && row < 350) {
        uint32_t& cell = ega.planes[80 * row + (column >> 3)];
        uint32_t bits = ega_expand_planes(colour & 0x0F) & ((0x80u >> (column & 7)) * 0x01010101u);
        uint32_t pixel = (0x80u >> (column & 7)) * 0x01010101u;
        cell = exclusive_or ? cell ^ bits : (cell & ~pixel) | bits;
    } else if (ega.mode == 6 && row < 200) {
        uint8_t& byte = ega.text_memory[(row & 1) * 0x2000 + 80 * (row >> 1) + (column >> 3)];
        uint8_t bit = uint8_t(0x80u >> (column & 7));
        uint8_t set = (colour & 1) ? bit : 0;
        byte = exclusive_or ? uint8_t(byte ^ set) : uint8_t((byte & ~bit) | set);
    } else {
        return;
    }
    ++ega.generation;
}
