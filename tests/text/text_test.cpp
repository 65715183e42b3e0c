// Text in both fonts: where each glyph's pixels land, opaque and transparent cells, code
// masking, the cursor and its wrap, the formatted prints, cells at the screen's edges, and a
// picture of both fonts for a person to look at.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vornal/ega/primitives.h"
#include "vornal/ega/text.h"
#include "pc/screen.h"
#include "screen_fixture.h"

namespace {

bool large_bit(int code, int j, int k) { return (large_font[16 * (code & 0xFF) + j] >> k) & 1; }
bool small_bit(int code, int row, int column) {
    return (small_font[9 * (code & 0x7F) + row] << column) & 0x80;
}

// The 8 x 16 cell of a large glyph at (x, y): byte j on line y + 5 - j, bit k in column x + k.
// Clear bits must show `clear`. Pixels off the screen are not looked at.
void expect_large_cell(int code, int x, int y, int colour, int clear) {
    for (int j = 0; j < 16; ++j)
        for (int k = 0; k < 8; ++k) {
            int pixel = ega_pixel(x + k, y + 5 - j);
            if (pixel < 0) continue;
            ASSERT_EQ(pixel, large_bit(code, j, k) ? colour : clear)
                << "code " << code << " byte " << j << " bit " << k;
        }
}

// The cell of a small glyph at scale s whose baseline row lands on line y.
int small_top(int y, int scale) { return scale == 1 ? y - 6 : scale == 2 ? y - 13 : y - 20; }

void expect_small_cell(int code, int x, int y, int scale, int colour, int clear) {
    int top = small_top(y, scale);
    for (int r = 0; r < 9 * scale; ++r)
        for (int c = 0; c < 8 * scale; ++c) {
            int pixel = ega_pixel(x + c, top + r);
            if (pixel < 0) continue;
            ASSERT_EQ(pixel, small_bit(code, r / scale, c / scale) ? colour : clear)
                << "code " << code << " scale " << scale << " row " << r << " column " << c;
        }
}

// Pixels of the window (x0, y0) .. (x1, y1) that are not `colour`.
int changed_in(int x0, int y0, int x1, int y1, int colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += ega_pixel(x, y) != colour;
    return n;
}
int lit_in(int x0, int y0, int x1, int y1) { return changed_in(x0, y0, x1, y1, 0); }

int large_popcount(int code) {
    int n = 0;
    for (int j = 0; j < 16; ++j) n += __builtin_popcount(large_font[16 * code + j]);
    return n;
}
int small_popcount(int code) {
    int n = 0;
    for (int i = 0; i < 9; ++i) n += __builtin_popcount(small_font[9 * code + i]);
    return n;
}

class Text : public screen_test {};

} // namespace

TEST_F(Text, every_large_glyph_lands_byte_by_byte_and_nothing_outside_its_cell) {
    for (int code = 0; code < 256; ++code) {
        clear_screen(0);
        large_char(int16_t(code), 100, 100, 14);
        expect_large_cell(code, 100, 100, 14, 0);
        ASSERT_EQ(lit_in(80, 70, 130, 130), large_popcount(code)) << "code " << code;
    }
}

TEST_F(Text, opaque_cells_paint_all_128_pixels_transparent_ones_only_the_glyph) {
    for (int code : {0, int('A'), int('g'), 176, 200, 255}) {
        clear_screen(9);
        large_char_opaque(int16_t(code), 200, 100, 14, 3);
        expect_large_cell(code, 200, 100, 14, 3);
        EXPECT_EQ(changed_in(180, 70, 230, 130, 9), 128) << "code " << code;

        clear_screen(9);
        large_char(int16_t(code), 200, 100, 14);
        expect_large_cell(code, 200, 100, 14, 9);
        EXPECT_EQ(changed_in(180, 70, 230, 130, 9), large_popcount(code)) << "code " << code;
    }
}

TEST_F(Text, put_text_char_draws_opaque_on_a_background_and_transparent_on_minus_one) {
    clear_screen(9);
    set_text_cursor(16, 100, 14, 0);
    put_text_char('A');
    expect_large_cell('A', 16, 100, 14, 0);

    clear_screen(9);
    set_text_cursor(16, 100, 14, -1);
    put_text_char('A');
    expect_large_cell('A', 16, 100, 14, 9);
}

TEST_F(Text, every_small_glyph_at_each_scale) {
    for (int scale = 1; scale <= 3; ++scale)
        for (int code = 0; code < 128; ++code) {
            clear_screen(0);
            int16_t c = int16_t(code), x = 300, y = 100;
            small_char_scaled(c, x, y, 12, int16_t(scale));
            expect_small_cell(code, x, y, scale, 12, 0);
            ASSERT_EQ(lit_in(270, 60, 340, 130), small_popcount(code) * scale * scale)
                << "code " << code << " scale " << scale;
        }
}

TEST_F(Text, scaled_small_glyphs_place_bit_0_and_the_baseline_row) {
    // Glyph 13 (the cell outline) has rows with bit 0 set; glyph 127 fills rows 0..6.
    small_char_scaled(13, 100, 100, 15, 2);
    EXPECT_EQ(ega_pixel(114, 95), 15); // row 4 (bits 7 and 0): columns x + 14 and x + 15
    EXPECT_EQ(ega_pixel(115, 96), 15);
    EXPECT_EQ(ega_pixel(116, 95), 0);
    EXPECT_EQ(ega_pixel(113, 95), 0);
    clear_screen(0);
    small_char_scaled(127, 100, 100, 15, 2); // row 6 on lines y - 1 and y
    EXPECT_EQ(lit_in(100, 99, 109, 100), 20);
    EXPECT_EQ(ega_pixel(100, 101), 0);
    clear_screen(0);
    small_char_scaled(127, 100, 100, 15, 3); // row 6 on lines y - 2 .. y, bit 7 on x .. x + 2
    EXPECT_EQ(lit_in(100, 98, 114, 100), 45);
    EXPECT_EQ(ega_pixel(100, 101), 0);
    EXPECT_EQ(ega_pixel(100, 80), 15);
    EXPECT_EQ(ega_pixel(100, 79), 0);
}

TEST_F(Text, scales_outside_1_to_3_are_held_to_them) {
    const struct {
        int16_t asked;
        int drawn;
    } cases[] = {{0, 1}, {-7, 1}, {4, 3}, {32767, 3}};
    for (auto t : cases) {
        clear_screen(0);
        small_char_scaled('A', 300, 100, 12, t.asked);
        expect_small_cell('A', 300, 100, t.drawn, 12, 0);
        EXPECT_EQ(lit_in(270, 60, 340, 130), small_popcount('A') * t.drawn * t.drawn)
            << "scale " << t.asked;
    }
}

TEST_F(Text, codes_are_masked_to_the_font) {
    struct {
        int drawn, shown;
    } small_cases[] = {{65 + 128, 65}, {-63, 65}, {127 + 256, 127}};
    for (auto t : small_cases) {
        clear_screen(0);
        small_char(int16_t(t.drawn), 50, 50, 7);
        expect_small_cell(t.shown, 50, 50, 1, 7, 0);
        clear_screen(0);
        small_char_scaled(int16_t(t.drawn), 50, 50, 7, 3);
        expect_small_cell(t.shown, 50, 50, 3, 7, 0);
    }
    for (int drawn : {200 + 256, -56}) {
        clear_screen(0);
        large_char(int16_t(drawn), 50, 50, 7);
        expect_large_cell(200, 50, 50, 7, 0);
        clear_screen(0);
        large_char_opaque(int16_t(drawn), 50, 50, 7, 1);
        expect_large_cell(200, 50, 50, 7, 1);
    }
}

TEST_F(Text, cursor_advances_and_wraps_at_632) {
    struct {
        int x, y, drawn_at, next_x, next_y;
    } cases[] = {
        {0, 50, 0, 8, 50},       // plain advance
        {624, 50, 624, 0, 64},   // the last cell of a line
        {632, 50, 632, 0, 64},   // a cursor placed at 632 still draws there, then wraps
        {624, 322, 624, 0, 8},   // 336 reaches the limit: back to the top
        {624, 308, 624, 0, 322}, // 322 is still a line
    };
    for (auto t : cases) {
        clear_screen(0);
        set_text_cursor(int16_t(t.x), int16_t(t.y), 15, -1);
        put_text_char(255);
        EXPECT_EQ(text_x, t.next_x) << "from " << t.x << "," << t.y;
        EXPECT_EQ(text_y, t.next_y) << "from " << t.x << "," << t.y;
        EXPECT_EQ(lit_in(t.drawn_at, t.y - 10, t.drawn_at + 7, t.y + 5), 128);
        EXPECT_EQ(int(lit_pixels().size()), 128);
    }
}

TEST_F(Text, a_wrapped_line_from_x_0_holds_79_characters) {
    set_text_cursor(0, 50, 15, -1);
    put_text_string(std::string(78, 'A').c_str());
    EXPECT_EQ(text_x, 624);
    put_text_char('A');
    EXPECT_EQ(text_x, 0);
    EXPECT_EQ(text_y, 64);
}

TEST_F(Text, control_bytes_draw_their_symbols) {
    set_text_cursor(0, 50, 15, -1);
    put_text_string("\n\r\t");
    EXPECT_EQ(text_x, 24);
    EXPECT_EQ(text_y, 50);
    expect_large_cell('\n', 0, 50, 15, 0);
    expect_large_cell('\r', 8, 50, 15, 0);
    expect_large_cell('\t', 16, 50, 15, 0);
}

TEST_F(Text, gprintf_prints_in_the_large_font_and_moves_the_cursor) {
    set_text_cursor(0, 100, 15, -1);
    gprintf("%05d", 42);
    EXPECT_EQ(text_x, 40);
    EXPECT_EQ(text_y, 100);
    const char* shown = "00042";
    for (int i = 0; i < 5; ++i) expect_large_cell(shown[i], 8 * i, 100, 15, 0);
    int glyph_pixels = 0;
    for (int i = 0; i < 5; ++i) glyph_pixels += large_popcount(shown[i]);
    EXPECT_EQ(int(lit_pixels().size()), glyph_pixels);
}

TEST_F(Text, gprintf_small_advances_6_and_leaves_text_y) {
    set_text_cursor(100, 100, 15, 0); // the background is not used by small text
    gprintf_small("%3.0f", 5.0);
    EXPECT_EQ(text_x, 118);
    EXPECT_EQ(text_y, 100);
    expect_small_cell('5', 112, 100, 1, 15, 0);
    EXPECT_EQ(int(lit_pixels().size()), small_popcount('5'));
}

TEST_F(Text, text_cursor_at_row_and_column) {
    text_cursor_at(2, 10, 14);
    EXPECT_EQ(text_x, 80);
    EXPECT_EQ(text_y, 37);
    EXPECT_EQ(text_colour, 14);
    EXPECT_EQ(text_background, -1);
}

TEST_F(Text, formatted_text_is_cut_at_199_characters) {
    std::string long_text(300, '.');
    set_text_cursor(0, 50, 15, -1);
    gprintf("%s", long_text.c_str());
    // 199 = 2 lines of 79, then 41 more
    EXPECT_EQ(text_x, 41 * 8);
    EXPECT_EQ(text_y, 78);
    set_text_cursor(0, 200, 15, -1);
    gprintf_small("%s", long_text.c_str());
    EXPECT_EQ(text_x, 199 * 6);
    EXPECT_EQ(text_y, 200);
}

TEST_F(Text, cells_beyond_the_screen_are_cut_not_wrapped) {
    // After a wrap to the top, lines -2 and -1 of the opaque cell fall off the screen.
    set_text_cursor(624, 322, 15, 0);
    put_text_char(255);
    put_text_char(255);
    EXPECT_EQ(lit_in(624, 312, 631, 327), 128);
    EXPECT_EQ(lit_in(0, 0, 7, 13), 112);
    EXPECT_EQ(int(lit_pixels().size()), 240);

    // A small glyph at the right edge loses its last column instead of reaching the next line.
    clear_screen(0);
    small_char(127, 636, 100, 15);
    EXPECT_EQ(int(lit_pixels().size()), 4 * 7);
    clear_screen(0);
    small_char_scaled(127, 630, 349, 15, 3);
    large_char(255, -4, 2, 15);
    large_char_opaque(255, 32760, 32760, 15, 3);
    set_text_cursor(640, 100, 15, -1);
    gprintf_small("%s", "far right, nothing wraps");
    EXPECT_EQ(lit_in(630, 329, 639, 349), 10 * 21);
    EXPECT_EQ(lit_in(0, 0, 3, 7), 32);
    EXPECT_EQ(int(lit_pixels().size()), 10 * 21 + 32);
}

// Both fonts drawn through the library, written as fonts.png in the test's build folder:
// the large font opaque over colour 1 (so each 8 x 16 cell shows), the small font at
// scales 2 and 1.
TEST_F(Text, picture_of_both_fonts) {
    clear_screen(0);
    for (int code = 0; code < 256; ++code)
        large_char_opaque(int16_t(code), int16_t(6 + 20 * (code % 32)),
                          int16_t(16 + 20 * (code / 32)), 15, 1);
    for (int code = 0; code < 128; ++code)
        small_char_scaled(int16_t(code), int16_t(4 + 20 * (code % 32)),
                          int16_t(196 + 26 * (code / 32)), 14, 2);
    for (int code = 0; code < 128; ++code)
        small_char(int16_t(code), int16_t(2 + 10 * (code % 64)), int16_t(316 + 14 * (code / 64)),
                   11);

    std::vector<uint32_t> rgb(640 * 350);
    screen_picture(rgb.data());
    const int scale = 2;
    std::string path = std::string(TEXT_PICTURE_DIR) + "/fonts.png";
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, file);
    png_set_IHDR(png, info, 640 * scale, 350 * scale, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(640 * scale * 3);
    for (int y = 0; y < 350; ++y) {
        for (int x = 0; x < 640 * scale; ++x) {
            uint32_t c = rgb[640 * y + x / scale];
            row[3 * x] = uint8_t(c >> 16);
            row[3 * x + 1] = uint8_t(c >> 8);
            row[3 * x + 2] = uint8_t(c);
        }
        for (int i = 0; i < scale; ++i) png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    ASSERT_EQ(fclose(file), 0);
    RecordProperty("picture", path);
}
