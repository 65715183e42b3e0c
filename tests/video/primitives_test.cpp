// The drawing primitives, read back from the planes.
#include <functional>
#include <random>
#include <vector>

#include "vornal/ega/ega_hw.h"
#include "vornal/ega/primitives.h"
#include "pc/ega.h"
#include "video_fixture.h"

namespace {
// Draws with each primitive on the modelled screen and compares the pixels found in the planes
// with sets listed by hand or built as boxes. Table cases start from a screen cleared to 0, so a
// set holds one operation's work alone. Register state is shared by all the primitives: most must
// leave it at rest, while plot_point and rewrite_bytes take their colour from registers that the
// test loads first and puts back afterwards.
pixel_set points(std::initializer_list<std::pair<int, int>> list) { return pixel_set(list); }
// Both corners belong to the box, so box(3, 0, 5, 0) holds three pixels; a second corner left of
// or above the first gives an empty set.
pixel_set box(int x1, int y1, int x2, int y2) {
    pixel_set s;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) s.insert({x, y});
    return s;
}
} // namespace

TEST_F(Video, LinesPaintTheirBresenhamPixels) {
    // Ties go towards the end point, so direction matters: from (0,0) to (4,2) the half step at x
    // 1 gives y 1, but drawn backwards it gives y 0. The steep case advances y by one per pixel
    // instead of x.
    struct {
        int16_t x1, y1, x2, y2;
        pixel_set expected;
    } cases[] = {
        {3, 7, 3, 7, points({{3, 7}})},
        {0, 0, 4, 2, points({{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}})},
        {4, 2, 0, 0, points({{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}})},
        {0, 0, 2, 5, points({{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}})},
        {10, 20, 15, 25, points({{10, 20}, {11, 21}, {12, 22}, {13, 23}, {14, 24}, {15, 25}})},
        {20, 5, 15, 10, points({{20, 5}, {19, 6}, {18, 7}, {17, 8}, {16, 9}, {15, 10}})},
        {0, 349, 639, 349, box(0, 349, 639, 349)},
        {639, 0, 639, 349, box(639, 0, 639, 349)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
        clear_screen(0);
        draw_line(c.x1, c.y1, c.x2, c.y2, 9);
        EXPECT_EQ(painted_pixels(), c.expected);
        EXPECT_EQ(ega_pixel(c.x2, c.y2), 9);
        EXPECT_TRUE(registers_at_rest());
    }
}

TEST_F(Video, RectangleIsFourLines) {
    draw_rectangle(5, 6, 9, 8, 4);
    pixel_set expected = box(5, 6, 9, 8);
    expected.erase({6, 7});
    expected.erase({7, 7});
    expected.erase({8, 7});
    EXPECT_EQ(painted_pixels(), expected);
}

TEST_F(Video, FillBoxPaintsExactlyItsPixels) {
    // Eight pixels share a byte, so the edges need masks: x 6 to 9 is 03h in byte 0 and C0h in
    // byte 1, and x 7 to 24 has bytes 1 and 2 whole between its edges. In the reversed case, x 10
    // gives left mask 3Fh and x 3 gives right mask F0h; their common bits, 30h, are pixels 10 and
    // 11 of byte 1.
    struct {
        int16_t x1, y1, x2, y2;
        pixel_set expected;
    } cases[] = {
        {3, 0, 5, 0, box(3, 0, 5, 0)},      // one byte, mask 1Ch
        {6, 10, 9, 11, box(6, 10, 9, 11)},  // two edge bytes, no inner ones
        {7, 3, 24, 4, box(7, 3, 24, 4)},    // edges and inner bytes
        {0, 0, 639, 349, box(0, 0, 639, 349)},
        {5, 9, 7, 8, {}},                   // y2 < y1 paints nothing
        {10, 0, 3, 0, box(10, 0, 11, 0)},   // x2 < x1: part of the left edge byte at most
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
        clear_screen(0);
        fill_box(c.x1, c.y1, c.x2, c.y2, 0x1C); // the register takes the low 4 bits: 12
        EXPECT_EQ(painted_pixels(), c.expected);
        for (auto [x, y] : c.expected) ASSERT_EQ(ega_pixel(x, y), 12);
        EXPECT_TRUE(registers_at_rest());
    }
}

TEST_F(Video, FillBoxKeepsTheNeighbouringPixels) {
    // A background other than 0 shows whether the unmasked bits of the edge bytes survive: pixels
    // 5 and 10 share bytes with the box.
    clear_screen(5);
    fill_box(6, 10, 9, 11, 2);
    EXPECT_EQ(ega_pixel(5, 10), 5);
    EXPECT_EQ(ega_pixel(6, 10), 2);
    EXPECT_EQ(ega_pixel(9, 11), 2);
    EXPECT_EQ(ega_pixel(10, 11), 5);
    EXPECT_EQ(ega_pixel(6, 12), 5);
}

TEST_F(Video, CharCellsAreTwentyFiveColumnsBySixteenLines) {
    // The y given is neither edge: the block runs from 10 lines above it to 5 below. The last
    // argument, 3, gives 25 columns, one more than three 8-pixel cells.
    fill_char_cells(100, 50, 3, 3);
    EXPECT_EQ(painted_pixels(), box(100, 40, 124, 55));
}

TEST_F(Video, ColumnRunsChangePlaneZeroOnly) {
    clear_screen(6);
    or_column_run(0xA000, 80 * 349 + 2, 0x20, 350);
    for (int y = 0; y < 350; ++y) {
        ASSERT_EQ(ega_pixel(18, y), 7) << y;
        ASSERT_EQ(ega_pixel(17, y), 6) << y;
    }
    EXPECT_TRUE(registers_at_rest());
    and_column_run(0xA000, 80 * 100 + 2, ~0x20, 10); // lines 100 up to 91
    for (int y = 0; y < 350; ++y) ASSERT_EQ(ega_pixel(18, y), y >= 91 && y <= 100 ? 6 : 7) << y;
    EXPECT_TRUE(registers_at_rest());
}

TEST_F(Video, ClearScreenMasksTheColour) {
    set_pixel(1, 1, 9);
    clear_screen(18);
    // Every seventh line is sampled, the last being 343, so the bottom corner is checked
    // separately.
    for (int y = 0; y < 350; y += 7)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(ega_pixel(x, y), 2);
    EXPECT_EQ(ega_pixel(639, 349), 2);
    EXPECT_TRUE(registers_at_rest());
}

TEST_F(Video, SetPixelAndPlotPoint) {
    set_pixel(17, 300, 0x2B);
    EXPECT_EQ(painted_pixels(), points({{17, 300}}));
    EXPECT_EQ(ega_pixel(17, 300), 11);
    EXPECT_TRUE(registers_at_rest());

    // plot_point is given no colour: it paints what Set/Reset holds in the planes enabled here, so
    // both registers must be loaded before the call.
    write_graphics_reg(ega_gc_set_reset, 5);
    write_graphics_reg(ega_gc_enable_set_reset, 0x0F);
    plot_point(0, 0);
    EXPECT_EQ(ega_pixel(0, 0), 5);
    EXPECT_EQ(ega_graphics_reg(ega_gc_bit_mask), 0x80); // plot_point leaves Bit Mask to its caller
    write_graphics_reg(ega_gc_set_reset, 0);
    write_graphics_reg(ega_gc_enable_set_reset, 0);
    write_graphics_reg(ega_gc_bit_mask, 0xFF);

    bios_write_dot(639, 349, 0x0E);
    EXPECT_EQ(ega_pixel(639, 349), 14);
    EXPECT_TRUE(registers_at_rest());
}

TEST_F(Video, RewriteBytesPaintsSetResetUnderBitMask) {
    write_graphics_reg(ega_gc_set_reset, 3);
    write_graphics_reg(ega_gc_enable_set_reset, 0x0F);
    write_graphics_reg(ega_gc_bit_mask, 0x81);
    rewrite_bytes(make_far(0xA000, 80), 2);
    rewrite_bytes(make_far(0xA000, 160), 0);
    write_graphics_reg(ega_gc_set_reset, 0);
    write_graphics_reg(ega_gc_enable_set_reset, 0);
    write_graphics_reg(ega_gc_bit_mask, 0xFF);
    EXPECT_EQ(painted_pixels(), points({{0, 1}, {7, 1}, {8, 1}, {15, 1}}));
}

TEST_F(Video, PixelsOffTheScreenAreSkipped) {
    std::function<void()> operations[] = {
        [] { set_pixel(-1, 0, 15); },
        [] { set_pixel(640, 0, 15); },
        [] { set_pixel(0, 350, 15); },
        [] { set_pixel(0, -1, 15); },
        [] { set_pixel(-32768, 32767, 15); },
        [] { draw_line(-100, -100, -1, 400, 15); },
        [] { fill_box(640, 0, 700, 10, 15); },
        [] { fill_box(-50, -50, -1, 349, 15); },
        [] { fill_box(0, 350, 639, 500, 15); },
        [] { bios_write_dot(-1, 5, 15); },
        [] { or_column_run(0xA000, 28000 + 80, 0x80, 2); },
        [] { or_column_run(0xA000, 40, 0x80, 5); }, // only its bottom byte is on the screen
    };
    for (auto& operation : operations) {
        clear_screen(0);
        operation();
        EXPECT_TRUE(registers_at_rest());
        pixel_set painted = painted_pixels();
        EXPECT_LE(painted.size(), 1u);
        // Nothing reached the memory beyond the screen either.
        for (uint32_t offset = ega_screen_bytes; offset < ega_plane_size; ++offset)
            ASSERT_EQ(ega_plane_byte(0, offset), 0) << offset;
    }
    // The on-screen parts are painted.
    clear_screen(0);
    fill_box(-5, -5, 3, 2, 1);
    EXPECT_EQ(painted_pixels(), box(0, 0, 3, 2));
    clear_screen(0);
    draw_line(-2, 0, 2, 0, 1);
    EXPECT_EQ(painted_pixels(), box(0, 0, 2, 0));
    clear_screen(0);
    draw_rectangle(600, 300, 700, 400, 1);
    // Only the top edge, x 600 to 639, and the left edge, y 300 to 349, are visible; they share
    // one corner, hence 40 + 50 - 1 = 89.
    EXPECT_EQ(painted_pixels().size(), 40u + 50u - 1u);
    clear_screen(0);
    or_column_run(0xA000, 40, 0x80, 5);
    EXPECT_EQ(painted_pixels(), points({{320, 0}}));
}

TEST_F(Video, WildCoordinatesNeverReachBeyondTheScreen) {
    // The fixed seed repeats the same sequence on each run, so the step number printed on a
    // failure is enough to find the call again.
    std::mt19937 random(640350);
    auto coordinate = [&]() -> int16_t {
        switch (random() % 3) {
        case 0: return int16_t(random());                   // anywhere in 16 bits
        case 1: return int16_t(int(random() % 40) - 20);    // around the top or left edge
        default: return int16_t(int(random() % 80) + 310);  // around the bottom or right edge
        }
    };
    for (int n = 0; n < 3000; ++n) {
        int16_t a = coordinate(), b = coordinate(), c = coordinate(), d = coordinate();
        int16_t colour = int16_t(random());
        switch (n % 6) {
        case 0: set_pixel(a, b, colour); break;
        case 1: draw_line(a, b, c, d, colour); break;
        case 2: draw_rectangle(a, b, c, d, colour); break;
        case 3: fill_box(a, b, c, d, colour); break;
        // The remainder keeps its sign, so the count ranges from -99 to 99 and negative counts are
        // tried too.
        case 4: fill_char_cells(a, b, colour, int16_t(c % 100)); break;
        default:
            // The conversion turns negative values into high offsets, -1 into 65535, so runs can
            // start anywhere in the segment; the length may be negative.
            or_column_run(0xA000, uint16_t(a), colour, b);
            and_column_run(0xA000, uint16_t(c), colour, d);
        }
        ASSERT_TRUE(registers_at_rest()) << n;
    }
    // The screen is not cleared between steps, so one scan at the end catches a stray write by any
    // of the 3000 operations, unless a later one undid it.
    for (uint32_t offset = ega_screen_bytes; offset < ega_plane_size; ++offset)
        for (int p = 0; p < 4; ++p) ASSERT_EQ(ega_plane_byte(p, offset), 0) << offset;
}

TEST_F(Video, EveryOperationButPlotPointLeavesTheRegistersAtRest) {
    struct {
        const char* name;
        std::function<void()> run;
    } operations[] = {
        {"set_pixel", [] { set_pixel(5, 5, 7); }},
        {"bios_write_dot", [] { bios_write_dot(5, 5, 7); }},
        {"draw_line", [] { draw_line(0, 0, 100, 37, 7); }},
        {"draw_rectangle", [] { draw_rectangle(10, 10, 50, 50, 7); }},
        {"fill_box", [] { fill_box(3, 3, 300, 40, 7); }},
        {"fill_char_cells", [] { fill_char_cells(20, 20, 7, 4); }},
        {"or_column_run", [] { or_column_run(0xA000, 8000, 0x10, 50); }},
        {"and_column_run", [] { and_column_run(0xA000, 8000, 0xEF, 50); }},
        {"clear_screen", [] { clear_screen(7); }},
        {"write_palette_reg", [] { write_palette_reg(3, 9); }},
        {"set_palette", [] { set_palette(3, 9); }},
        {"set_palette_rgb", [] { set_palette_rgb(3, 1, 2, 3); }},
        {"wait_retrace", [] { wait_retrace(); }},
    };
    // Beyond the resting registers, the attribute port must expect an index and the palette must
    // be given to the display, which matters most for the palette setters.
    for (auto& operation : operations) {
        operation.run();
        EXPECT_TRUE(registers_at_rest()) << operation.name;
        EXPECT_TRUE(ega_attribute_expects_index()) << operation.name;
        EXPECT_TRUE(ega_palette_to_display()) << operation.name;
    }
}

TEST_F(Video, LinearToFar) {
    EXPECT_EQ(linear_to_far(0xA0000), make_far(0xA000, 0));
    EXPECT_EQ(linear_to_far(0x12345), make_far(0x1234, 5));
    // The segment keeps 16 bits: 1A0000h divided by 16 is 1A000h, which wraps to A000h. The offset
    // is the low four bits, as 12345h shows with 5.
    EXPECT_EQ(linear_to_far(0x1A0000), make_far(0xA000, 0));
}
