// The signature mark in the screen's lower right corner: a miniature of the analyser itself,
// sixteen bars on a baseline showing a tone and its second harmonic.
#include "display/frame.h"
#include "ega/primitives.h"

// One byte per column, bit 7 on the bottom row; the bars stand on the even columns as on the
// big screen, the odd columns carry the baseline alone.
const uint8_t signature_bitmap[32] = {
    0xC0, 0x80, 0xC0, 0x80, 0xE0, 0x80, 0xF0, 0x80, 0xFC, 0x80, 0xFF, 0x80, 0xFC, 0x80, 0xF0, 0x80,
    0xE0, 0x80, 0xC0, 0x80, 0xC0, 0x80, 0xE0, 0x80, 0xF8, 0x80, 0xF0, 0x80, 0xC0, 0x80, 0x80, 0x80,
};

// Each column is drawn upward from row y, its most significant bit first, and ends at its
// last set bit.
void draw_signature(int16_t x, int16_t y, int16_t colour) {
    for (int16_t c = 0; c < 32; c++) {
        uint8_t b = signature_bitmap[c];
        int16_t row = y;
        while (b != 0) {
            if (b & 0x80) set_pixel(int16_t(x + c), row, colour);
            b = uint8_t(b << 1);
            row = int16_t(row - 1);
        }
    }
}
