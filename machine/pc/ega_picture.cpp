// What the adapter shows: the picture of the screen for the window and the snapshots.
#include <array>
#include <cstddef>

#include "pc/ega_state.h"
#include "pc/font_8x14.h"
#include "pc/screen.h"

// Turns display memory and palette registers into rows of 640 pixels, each 0x00RRGGBB, with the
// current mode choosing how memory is decoded. Text cells, cursor and blink phase matter only in
// mode 3; modes 6 and 10h read bits directly. The generation counter tells of changes in state,
// but blinking follows the frame clock and leaves it alone, so a caller has to watch the blink
// phase as well. Palette value 14h, for example, gives AA5500h.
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
uint64_t screen_mode_sets() { return ega.mode_sets; }

namespace {
uint32_t shown_colour(int index) {
    // While the palette is cut off from the display the screen shows black.
    if (!ega.palette_to_display()) return 0;
    return ega_colour_rgb(ega.palette(index));
}

// The underline cursor on the last two lines of the cell, as the BIOS sets it for 14 lines.
constexpr int cursor_first_line = 12;
} // namespace

// Character in the low byte, attribute in the high byte; a position off the screen gives 0.
uint16_t screen_text_cell(int row, int column) {
    if (row < 0 || row >= screen_text_rows || column < 0 || column >= screen_text_columns)
        return 0;
    const uint8_t* cell = ega.text_memory + 2 * (screen_text_columns * row + column);
    return uint16_t(cell[0] | cell[1] << 8);
}

uint32_t screen_attribute_foreground(uint8_t attribute) { return shown_colour(attribute & 0x0F); }

// With blinking enabled, attribute bit 7 is no colour bit: 9Eh gives background 1, otherwise 9.
uint32_t screen_attribute_background(uint8_t attribute) {
    return shown_colour((attribute >> 4) & (ega.blink_enabled() ? 7 : 15));
}

// Both outputs are written even when the result is false, so a caller must test the result before
// using them.
bool screen_cursor(int& row, int& column) {
    row = ega.cursor_row;
    column = ega.cursor_column;
    return ega.mode == 3 && row < screen_text_rows && column < screen_text_columns;
}

// The phase advances every 8 frames and repeats after 32. Bit 0 hides the cursor, bit 1 hides
// blinking text, so text blinks at half the cursor's rate.
int screen_blink_phase() {
    if (ega.mode != 3) return 0;
    return int((ega_frame_now() >> 3) & 3);
}

int screen_blink_wait_ms(int limit_ms) {
    if (ega.mode != 3) return limit_ms;
    // The next multiple of 8 frames: from frame 13 this is 16. Rounding up to whole milliseconds
    // keeps the wait from ending before the phase has changed.
    uint64_t next = (ega_frame_now() / 8 + 1) * 8;
    uint64_t ms = (ega_ns_until_frame(next) + 999999) / 1000000;
    return ms < uint64_t(limit_ms) ? int(ms) : limit_ms;
}

// A position outside the text screen is stored as given; screen_cursor then reports it as not
// shown.
void screen_set_cursor(uint8_t row, uint8_t column) {
    if (row == ega.cursor_row && column == ega.cursor_column) return;
    ega.cursor_row = row;
    ega.cursor_column = column;
    ++ega.generation;
}

// Returns a colour index before the palette, or -1 off the screen and in text mode.
int ega_pixel(int x, int y) {
    if (x < 0 || x >= 640 || y < 0 || y >= screen_height()) return -1;
    int bit = 7 - (x & 7);
    if (ega.mode == 0x10) {
        uint32_t cell = ega.planes[80 * y + (x >> 3)];
        int index = 0;
        // Gathers the same bit from each plane's byte, plane p becoming bit p of the index.
        for (int p = 0; p < 4; ++p) index |= ((cell >> (8 * p + bit)) & 1) << p;
        return index & ega.colour_plane_enable();
    }
    if (ega.mode == 6) {
        // Even lines start at 0, odd lines at 2000h: x = 10, y = 3 reads offset 2000h + 80 + 1.
        uint32_t offset = (y & 1) * 0x2000 + 80 * (y >> 1) + (x >> 3);
        return (ega.text_memory[offset] >> bit) & 1;
    }
    return -1;
}

void screen_picture(uint32_t* rgb) { screen_picture_at(rgb, screen_blink_phase()); }

// Needs room for 640 * screen_height() pixels at rgb. Taking the phase as an argument makes the
// blink state independent of the clock.
void screen_picture_at(uint32_t* rgb, int blink_phase) {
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
        // Applies Colour Plane Enable once per colour instead of per pixel: with enable 7, index
        // 12 shows colour 4.
        for (int i = 0; i < 16; ++i) masked[i] = colours[i & enable];
        for (uint32_t offset = 0; offset < ega_screen_bytes; ++offset) {
            uint32_t cell = ega.planes[offset];
            // Each spread nibble is 0 or 1, so shifts up to 3 never spill into the next pixel. 80h
            // in planes 0 and 2 alone gives 5 in the lowest nibble, the leftmost pixel.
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
        // Text mode: every cell's glyph in its attribute's colours, the cursor over it.
        int cursor_row = -1, cursor_column = -1;
        // Row -1 matches no cell. The reset is needed because screen_cursor fills in the row even
        // when the cursor is not shown.
        if (!screen_cursor(cursor_row, cursor_column) || (blink_phase & 1)) cursor_row = -1;
        bool blink = ega.blink_enabled();
        uint32_t* rows_out = rgb;
        for (int row = 0; row < screen_text_rows; ++row)
            for (int column = 0; column < screen_text_columns; ++column) {
                uint16_t cell = screen_text_cell(row, column);
                uint8_t attribute = uint8_t(cell >> 8);
                uint32_t fg = colours[attribute & 0x0F];
                uint32_t bg = colours[(attribute >> 4) & (blink ? 7 : 15)];
                bool hidden = blink && (attribute & 0x80) && (blink_phase & 2);
                const uint8_t* glyph = font_8x14[cell & 0xFF];
                uint32_t* out = rows_out + std::size_t(row * screen_cell_height) * 640 +
                                std::size_t(column * screen_cell_width);
                for (int line = 0; line < screen_cell_height; ++line, out += 640) {
                    uint8_t bits = hidden ? 0 : glyph[line];
                    // Tested after the hidden glyph is blanked, so the cursor still appears over
                    // blinking text, in the cell's foreground colour.
                    if (row == cursor_row && column == cursor_column && line >= cursor_first_line)
                        bits = 0xFF;
                    for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
                }
            }
    }
}
