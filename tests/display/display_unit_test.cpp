// The live display's pieces against the adapter's planes: the incremental bar update, the
// peak readout, the palette, the frequency axis and its guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "vornal/analyser_state.h"
#include "vornal/display/display_loop.h"
#include "vornal/display/frame.h"
#include "vornal/ega/ega_hw.h"
#include "vornal/ega/primitives.h"
#include "machine_parts.h"
#include "pc/ega.h"
#include "screen_reading.h"

namespace {

class DisplayUnit : public ::testing::Test {
protected:
    void SetUp() override {
        assemble_machine({.video_mode = 0x10});
        analyser_state = {};
        analyser_state.actual_sample_rate = 5000.0;
        analyser_state.resolution = 5000.0 / 512.0;
        analyser_state.shift_count = 1;
        analyser_state.grid_spacing = 200;
    }
    static bool plane0(int x, int y) {
        return (ega_plane_byte(0, uint32_t(80 * y + (x >> 3))) & (0x80 >> (x & 7))) != 0;
    }
    static void set_plane0(int x, int y) {
        uint32_t offset = uint32_t(80 * y + (x >> 3));
        ega_set_plane_byte(0, offset, uint8_t(ega_plane_byte(0, offset) | 0x80 >> (x & 7)));
    }
    // Rows of column x whose plane-0 bit is set, as a string of the rows 44..300 ('#' set).
    static std::string column(int x) {
        std::string s;
        for (int y = 44; y <= 300; y++) s += plane0(x, y) ? '#' : '.';
        return s;
    }
    static std::string expect_column(int lit_from, int lit_to, bool baseline) {
        std::string s;
        for (int y = 44; y <= 300; y++)
            s += (y >= lit_from && y <= lit_to) || (y == 300 && baseline) ? '#' : '.';
        return s;
    }
    static screen_picture_file picture() {
        screen_picture_file p;
        p.width = 640;
        p.height = 350;
        p.colour.resize(640 * 350);
        for (int y = 0; y < 350; y++)
            for (int x = 0; x < 640; x++) p.colour[size_t(y) * 640 + x] = ega_pixel(x, y);
        return p;
    }
};

TEST_F(DisplayUnit, linear_heights_shift_and_clamp) {
    int16_t values[] = {300, 600, -5, 0, 511, -32768, 32767};
    int16_t heights[7] = {};
    update_bars(values, heights, 1, 64, 300, 2, 7);
    int16_t want[] = {150, 255, 0, 0, 255, 0, 255};
    for (int k = 0; k < 7; k++) {
        EXPECT_EQ(heights[k], want[k]) << k;
        EXPECT_EQ(column(64 + 2 * k), expect_column(300 - want[k], 299, true)) << k;
        EXPECT_EQ(column(65 + 2 * k), expect_column(1, 0, false)) << "gap column " << k;
    }
    // An arithmetic shift: -5 >> 0 stays negative and is clamped, 255 >> 0 is 255 pixels.
    int16_t more[] = {-5, 255, 256};
    int16_t h0[3] = {};
    update_bars(more, h0, 0, 100, 300, 2, 3);
    EXPECT_EQ(h0[0], 0);
    EXPECT_EQ(h0[1], 255);
    EXPECT_EQ(h0[2], 255);
}

TEST_F(DisplayUnit, log_heights) {
    analyser_state.log_display = 2; // any non-zero value
    int16_t values[] = {32767, 1023, 1024, 0, -1, 8192};
    int16_t heights[6] = {};
    update_bars(values, heights, 1, 64, 300, 2, 6);
    int16_t want[] = {255, 170, 170, 0, 0, 221};
    for (int k = 0; k < 6; k++) EXPECT_EQ(heights[k], want[k]) << k;
}

// Only the part of a bar that changed is touched: a rising bar lights the rows above its old
// top, a falling bar clears the rows above its new top, and the planes of the frame keep
// what they hold, so a bar shows colour 3 over a grid line and the line survives its erasure.
TEST_F(DisplayUnit, update_is_incremental_and_spares_the_frame) {
    draw_line(60, 150, 80, 150, 2); // a scale line across the columns 64 and 66
    int16_t heights[2] = {10, 200};  // what the screen is said to show, never drawn here
    for (int y = 45; y < 300; y++) set_plane0(66, y); // column 66 lit from top to bottom
    int16_t values[] = {2 * 160, 2 * 50};
    update_bars(values, heights, 1, 64, 300, 2, 2);

    EXPECT_EQ(heights[0], 160);
    EXPECT_EQ(column(64), expect_column(300 - 160, 300 - 11, true)) << "rise: rows 140..289";
    EXPECT_EQ(heights[1], 50);
    std::string falling = expect_column(45, 99, true); // above the old top: never touched
    for (int y = 250; y < 300; y++) falling[size_t(y - 44)] = '#'; // the kept 50 pixels
    EXPECT_EQ(column(66), falling) << "fall: rows 100..249 cleared";

    EXPECT_EQ(ega_pixel(64, 150), 3); // bar over the line
    EXPECT_EQ(ega_pixel(66, 150), 2); // erased bar, line intact
    EXPECT_EQ(ega_pixel(65, 150), 2);
    EXPECT_EQ(ega_pixel(64, 300), 1);
    EXPECT_EQ(ega_graphics_reg(ega_gc_bit_mask), 0xFF); // registers back at rest
    EXPECT_EQ(ega_sequencer_reg(ega_seq_map_mask), 0x0F);
}

TEST_F(DisplayUnit, unchanged_bar_draws_its_baseline_pixel_alone) {
    int16_t heights[1] = {100};
    for (int y = 100; y < 300; y += 3) set_plane0(64, y); // a pattern a redraw would fill in
    std::string before = column(64);
    draw_line(64, 300, 64, 300, 2);
    int16_t values[] = {200};
    update_bars(values, heights, 1, 64, 300, 2, 1);
    std::string after = column(64);
    before[before.size() - 1] = '#';
    EXPECT_EQ(after, before);
    EXPECT_EQ(ega_pixel(64, 300), 1);
}

TEST_F(DisplayUnit, no_bars_for_a_count_of_zero_or_below) {
    int16_t values[] = {300};
    int16_t heights[1] = {};
    update_bars(values, heights, 1, 64, 300, 2, 0);
    update_bars(values, heights, 1, 64, 300, 2, -3);
    EXPECT_EQ(heights[0], 0);
    EXPECT_EQ(column(64), expect_column(1, 0, false));
}

TEST_F(DisplayUnit, peak_readout_and_frequency) {
    struct {
        const char* name;
        int16_t fill;
        int high_a, high_b; // bins holding the maximum 900, -1 for none
        const char* readout;
        double hz;
    } cases[] = {
        {"equal maxima at 10 and 20", 5, 10, 20, "00900", 10 * 5000.0 / 512.0},
        {"all zero", 0, -1, -1, "00000", 0.0},
        {"nothing above -32767", -32768, -1, -1, "-32767", 0.0},
    };
    for (const auto& c : cases) {
        int16_t values[256];
        for (int16_t& v : values) v = c.fill;
        if (c.high_a >= 0) values[c.high_a] = 900;
        if (c.high_b >= 0) values[c.high_b] = 900;
        values[255] = c.fill == -32768 ? -32767 : values[255]; // equal to best, not above
        EXPECT_DOUBLE_EQ(show_peak(values, 256), c.hz) << c.name;
        std::string shown = read_large_text(picture(), 300, 32, int(std::string(c.readout).size()), 2);
        EXPECT_EQ(shown, c.readout) << c.name;
    }
}

TEST_F(DisplayUnit, analyser_palette) {
    set_analyser_palette();
    uint8_t want[16];
    for (uint8_t& w : want) w = 0x3F;
    want[0] = 0x00;
    want[1] = 0x12;
    want[2] = 0x24;
    want[3] = 0x36;
    want[4] = 0x09;
    want[8] = 0x0D;
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(ega_palette_reg(i), want[i]) << i;
        EXPECT_EQ(palette_shadow[i], want[i]) << i;
    }
}

TEST_F(DisplayUnit, freq_to_x_columns) {
    struct { double f; int16_t x; } cases[] = {
        {0, 64}, {400, 145}, {2400, 555}, {2500, 576}, {9.765625, 66}, {9.7, 65}};
    for (auto c : cases) EXPECT_EQ(freq_to_x(c.f), c.x) << c.f;
    analyser_state.resolution = 0.0; // no rate yet: held to the 16-bit range, no trap
    EXPECT_EQ(freq_to_x(0.0), 64);
    EXPECT_EQ(freq_to_x(100.0), 32767);
    EXPECT_EQ(freq_to_x(-100.0), -32768);
}

// Grid lines at every spacing step up to half the rate; a spacing of 0 or below, or wider
// than the range, leaves the 0 Hz line alone and the axis always ends.
TEST_F(DisplayUnit, frequency_axis_lines_and_guard) {
    struct { int16_t spacing; int lines; } cases[] = {
        {200, 13}, {2500, 2}, {2501, 1}, {32767, 1}, {0, 1}, {-200, 1}, {-32768, 1}, {1, 513}};
    for (auto c : cases) {
        set_video_mode(0x10);
        analyser_state.grid_spacing = c.spacing;
        draw_frequency_axis();
        int lines = 0;
        for (int x = 0; x < 640; x++) lines += ega_pixel(x, 200) == 2;
        EXPECT_EQ(lines, c.lines) << "spacing " << c.spacing;
        EXPECT_EQ(ega_pixel(64, 44), 2) << c.spacing;
        EXPECT_EQ(ega_pixel(64, 300), 2) << c.spacing;
    }
}

// Labels read downward, one digit under the other, two columns left of the line.
TEST_F(DisplayUnit, vertical_number_is_stacked_digits) {
    draw_vertical_number(2400, 300, 312, 2);
    screen_picture_file p = picture();
    std::string read;
    for (int i = 0; i < 4; i++) read += read_small_char(p, 298, 312 + 8 * i, 2, 8);
    EXPECT_EQ(read, "2400");
    for (int y = 300; y < 350; y++)
        for (int x = 0; x < 640; x++) {
            if (x < 298 || x > 302) {
                ASSERT_NE(ega_pixel(x, y), 2) << x << "," << y;
            }
        }
}

// The amplitude scales' lines and both margins: levels on the left, the words they stand for
// on the right, for the log scale and for the linear scale at shift 0 and 7.
TEST_F(DisplayUnit, amplitude_scale_rows_and_labels) {
    struct line { int row; const char* left; const char* right; };
    const line log_lines[] = {{45, "  0", "32767"}, {73, " -5", "10361"}, {101, "-10", "3276"},
                              {130, "-15", "1036"}, {158, "-20", "327"}, {186, "-25", "103"},
                              {215, "-30", "32"},   {244, "-35", "10"},  {273, "-40", "3"}};
    const int lin_rows[] = {44, 69, 95, 120, 146, 171, 197, 223, 248, 274, 300};
    const char* lin_left[] = {"1.0", "0.9", "0.8", "0.7", "0.6", "0.5",
                              "0.4", "0.3", "0.2", "0.1", "0.0"};
    const char* shift0[] = {"255", "230", "205", "180", "155", "130", "105", "80", "55", "30", "5"};
    const char* shift7[] = {"32767", "29491", "26215", "22939", "19663", "16387",
                            "13111", "9835",  "6559",  "3283",  "7"};
    auto lines_at = [](const screen_picture_file& p) {
        std::vector<int> rows;
        for (int y = 0; y < 350; y++)
            if (p.at(320, y) == 2) rows.push_back(y);
        return rows;
    };
    auto text = [](const screen_picture_file& p, int x, int y, const char* want) {
        return read_small_text(p, x, y, int(std::string(want).size()), 2);
    };

    analyser_state.log_display = 1;
    draw_amplitude_scale();
    screen_picture_file p = picture();
    std::vector<int> rows;
    for (const line& l : log_lines) {
        rows.push_back(l.row);
        EXPECT_EQ(text(p, 39, l.row + 3, l.left), l.left) << l.row;
        EXPECT_EQ(text(p, 581, l.row + 3, l.right), l.right) << l.row;
    }
    EXPECT_EQ(lines_at(p), rows);

    for (int16_t shift : {int16_t(0), int16_t(7)}) {
        set_video_mode(0x10);
        analyser_state.log_display = 0;
        analyser_state.shift_count = shift;
        draw_amplitude_scale();
        p = picture();
        EXPECT_EQ(lines_at(p), std::vector<int>(std::begin(lin_rows), std::end(lin_rows)));
        for (int i = 0; i < 11; i++) {
            const char* right = shift == 0 ? shift0[i] : shift7[i];
            EXPECT_EQ(text(p, 39, lin_rows[i] + 3, lin_left[i]), lin_left[i]) << i;
            EXPECT_EQ(text(p, 581, lin_rows[i] + 3, right), right) << shift << " " << i;
        }
    }
}

} // namespace
