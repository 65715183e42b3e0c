// What the adapter shows: the picture of the screen for the window and the snapshots.
#include <array>

#include "pc/ega_state.h"
#include "pc/screen.h"

uint32_t ega_colour_rgb(uint8_t value) {
    auto primary = [value](int two_thirds_bit, int one_third_bit) {
        return uint32_t(((value >> two_thirds_bit) & 1) * 0xAA + ((value >> one_third_bit) & 1) * 0x55);
    };
    return primary(2, 5) << 16 | primary(1, 4) << 8 | primary(0, 3);
}

uint8_t screen_mode() { return ega.mode; }
bool screen_is_graphics() { return ega.mode == 6 || ega.mode == 0x10; }
int screen_width() { return 640; }
int screen_height() { return ega.mode == 6 ? 200 : 350; }
uint64_t screen_generation() { return ega.generation; }

int ega_pixel(int x, int y) {
    if (x < 0 || x >= 640 || y < 0 || y >= screen_height()) return -1;
    int bit = 7 - (x & 7);
    if (ega.mode == 0x10) {
        uint32_t cell = ega.planes[80 * y + (x >> 3)];
        int index = 0;
        for (int p = 0; p < 4; ++p) index |= ((cell >> (8 * p + bit)) & 1) << p;
        return index & ega.colour_plane_enable();
    }
    if (ega.mode == 6) {
        uint32_t offset = (y & 1) * 0x2000 + 80 * (y >> 1) + (x >> 3);
        return (ega.text_memory[offset] >> bit) & 1;
    }
    return -1;
}

void screen_picture(uint32_t* rgb) {
    uint32_t colours[16];
    // While the palette is cut off from the display the screen shows black.
    bool shown = ega.palette_to_display();
    for (int i = 0; i < 16; ++i) colours[i] = shown ? ega_colour_rgb(ega.palette(i)) : 0;
    uint32_t masked[16];

    if (ega.mode == 0x10) {
        // spread[b]: the bits of byte b, leftmost pixel first, one to a nibble; four of them
        // shifted by plane give the eight colour indices of a byte at once.
        static const auto spread = [] {
            std::array<uint32_t, 256> t{};
            for (int b = 0; b < 256; ++b)
                for (int k = 0; k < 8; ++k)
                    if (b & (0x80 >> k)) t[b] |= 1u << (4 * k);
            return t;
        }();
        uint32_t enable = ega.colour_plane_enable();
        for (int i = 0; i < 16; ++i) masked[i] = colours[i & enable];
        for (uint32_t offset = 0; offset < ega_screen_bytes; ++offset) {
            uint32_t cell = ega.planes[offset];
            uint32_t indices = spread[cell & 0xFF] | spread[(cell >> 8) & 0xFF] << 1 |
                               spread[(cell >> 16) & 0xFF] << 2 | spread[cell >> 24] << 3;
            for (int k = 0; k < 8; ++k) *rgb++ = masked[(indices >> (4 * k)) & 15];
        }
    } else if (ega.mode == 6) {
        for (int y = 0; y < 200; ++y) {
            const uint8_t* row = ega.text_memory + (y & 1) * 0x2000 + 80 * (y >> 1);
            for (int x = 0; x < 80; ++x)
                for (int bit = 7; bit >= 0; --bit) *rgb++ = colours[(row[x] >> bit) & 1];
        }
    } else {
        // Text mode: each character cell (8 x 14) in its background colour. The window hides
        // the text screen (the dialogue runs in the terminal), so no font is drawn here.
        for (int y = 0; y < 350; ++y)
            for (int x = 0; x < 640; ++x) {
                uint8_t attribute = ega.text_memory[2 * (80 * (y / 14) + x / 8) + 1];
                *rgb++ = colours[(attribute >> 4) & 7];
            }
    }
}
