// The adapter model against the hardware's rules: write mode 0, the attribute flip-flop, the
// mode sets and their resting state, the BIOS pixel, colours and bounds.
#include <random>
#include <vector>

#include "vornal/ega/ega_hw.h"
#include "pc/bios.h"
#include "pc/bus.h"
#include "pc/ega.h"
#include "pc/font_8x14.h"
#include "pc/screen.h"
#include "video_fixture.h"

namespace {
struct write_case {
    uint8_t set_reset, enable_set_reset, data_rotate, bit_mask, map_mask;
    uint8_t latch[4];
    uint8_t old[4]; // the planes at the written offset before the write
    uint8_t data;
};

// The rule bit by bit, as the adapter's documentation states it.
uint8_t reference_plane(const write_case& c, int plane) {
    if (!(c.map_mask >> plane & 1)) return c.old[plane];
    int rotate = c.data_rotate & 7, function = c.data_rotate >> 3 & 3;
    uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        int latch = c.latch[plane] >> bit & 1;
        int value;
        if (!(c.bit_mask >> bit & 1)) {
            value = latch;
        } else {
            if (c.enable_set_reset >> plane & 1) value = c.set_reset >> plane & 1;
            else value = c.data >> ((bit + rotate) & 7) & 1; // rotated right
            if (function == 1) value &= latch;
            if (function == 2) value |= latch;
            if (function == 3) value ^= latch;
        }
        result = uint8_t(result | value << bit);
    }
    return result;
}

void run_write(const write_case& c) {
    constexpr uint16_t latch_offset = 100, target = 5000;
    for (int p = 0; p < 4; ++p) {
        ega_set_plane_byte(p, latch_offset, c.latch[p]);
        ega_set_plane_byte(p, target, c.old[p]);
    }
    write_graphics_reg(ega_gc_set_reset, c.set_reset);
    write_graphics_reg(ega_gc_enable_set_reset, c.enable_set_reset);
    write_graphics_reg(ega_gc_data_rotate, c.data_rotate);
    write_graphics_reg(ega_gc_bit_mask, c.bit_mask);
    write_sequencer_reg(ega_seq_map_mask, c.map_mask);
    peekb(0xA000, latch_offset); // the latches come from another byte than the one written
    pokeb(0xA000, target, c.data);
}
} // namespace

TEST_F(Video, WriteModeZeroFollowsTheReferenceRule) {
    const write_case table[] = {
        // Set/Reset painting: the idiom every drawing operation uses.
        {0x05, 0x0F, 0, 0x10, 0x0F, {0, 0, 0, 0}, {9, 9, 9, 9}, 0x00},
        {0x0A, 0x0F, 0, 0xFF, 0x0F, {0xF0, 0x0F, 0xAA, 0x55}, {0, 0, 0, 0}, 0x12},
        // Bit Mask 0: every bit takes the latch, not the old memory.
        {0x0F, 0x0F, 0, 0x00, 0x0F, {1, 2, 3, 4}, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFF},
        // CPU data where Enable Set/Reset is off, Set/Reset where it is on.
        {0x03, 0x05, 0, 0xFF, 0x0F, {0, 0, 0, 0}, {0, 0, 0, 0}, 0x81},
        // Map Mask: plane 0 only, as the column runs write.
        {0x00, 0x00, 0, 0xFF, 0x01, {0x0F, 0x77, 0x77, 0x77}, {0x0F, 0x33, 0x44, 0x55}, 0x2F},
        // Rotation and the logical functions.
        {0x00, 0x00, 0x03, 0xFF, 0x0F, {0, 0, 0, 0}, {0, 0, 0, 0}, 0x81},
        {0x0F, 0x0C, 0x08, 0xF0, 0x0F, {0x3C, 0x3C, 0x3C, 0x3C}, {0, 0, 0, 0}, 0xFF},
        {0x00, 0x00, 0x10, 0xFF, 0x0F, {0x01, 0x02, 0x04, 0x08}, {0, 0, 0, 0}, 0x80},
        {0x0F, 0x0F, 0x18, 0x0F, 0x0E, {0xFF, 0x00, 0xFF, 0x00}, {0, 0, 0, 0}, 0x00},
    };
    // Hand-worked results of the first rows, so that the reference itself is checked.
    run_write(table[0]);
    EXPECT_EQ(ega_plane_byte(0, 5000), 0x10);
    EXPECT_EQ(ega_plane_byte(1, 5000), 0x00);
    EXPECT_EQ(ega_plane_byte(2, 5000), 0x10);
    run_write(table[2]);
    EXPECT_EQ(ega_plane_byte(3, 5000), 4);

    for (const write_case& c : table) {
        run_write(c);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(ega_plane_byte(p, 5000), reference_plane(c, p))
                << "plane " << p << " set/reset " << int(c.set_reset) << " enable "
                << int(c.enable_set_reset) << " rotate " << int(c.data_rotate) << " mask "
                << int(c.bit_mask) << " map " << int(c.map_mask) << " data " << int(c.data);
    }

    std::mt19937 random(1987);
    auto byte = [&] { return uint8_t(random()); };
    for (int n = 0; n < 5000; ++n) {
        write_case c{uint8_t(byte() & 15), uint8_t(byte() & 15), uint8_t(byte() & 0x1F), byte(),
                     uint8_t(byte() & 15), {byte(), byte(), byte(), byte()},
                     {byte(), byte(), byte(), byte()}, byte()};
        run_write(c);
        for (int p = 0; p < 4; ++p) ASSERT_EQ(ega_plane_byte(p, 5000), reference_plane(c, p));
    }
}

TEST_F(Video, ReadLoadsAllLatchesAndReturnsThePlaneOfReadMapSelect) {
    for (int p = 0; p < 4; ++p) ega_set_plane_byte(p, 27999, uint8_t(0x11 * (p + 1)));
    for (int p = 0; p < 4; ++p) {
        write_graphics_reg(ega_gc_read_map_select, int16_t(p));
        EXPECT_EQ(peekb(0xA000, 27999), 0x11 * (p + 1));
        for (int q = 0; q < 4; ++q) EXPECT_EQ(ega_latch(q), 0x11 * (q + 1));
    }
}

TEST_F(Video, AttributeFlipFlopAlternatesAndStatusReadResetsIt) {
    EXPECT_TRUE(ega_attribute_expects_index());
    outp(ega_port_attribute, ega_attr_palette + 3); // an index byte, the palette open
    EXPECT_FALSE(ega_attribute_expects_index());
    EXPECT_FALSE(ega_palette_to_display());
    outp(ega_port_attribute, 0xFF); // data: 6 bits kept
    EXPECT_EQ(ega_palette_reg(3), 0x3F);
    EXPECT_TRUE(ega_attribute_expects_index());

    outp(ega_port_attribute, ega_attr_palette + 4); // an index byte ...
    inp(ega_port_input_status_1); // ... then a status read: the next byte is an index again
    outp(ega_port_attribute, ega_attr_palette + 5);
    outp(ega_port_attribute, 0x11);
    EXPECT_EQ(ega_palette_reg(4), 0x04);
    EXPECT_EQ(ega_palette_reg(5), 0x11);

    // While the palette is cut off, the screen is black; bit 5 gives it back.
    ega_set_plane_byte(0, 0, 0x80);
    uint32_t picture[640 * 350];
    screen_picture(picture);
    EXPECT_EQ(picture[0], 0u);
    outp(ega_port_attribute, ega_attr_palette_to_display);
    EXPECT_TRUE(ega_palette_to_display());
    screen_picture(picture);
    EXPECT_EQ(picture[0], ega_colour_rgb(0x01));

    // With the palette given to the display, palette writes do not reach it.
    outp(ega_port_attribute, ega_attr_palette_to_display | (ega_attr_palette + 1));
    outp(ega_port_attribute, 0x3F);
    EXPECT_EQ(ega_palette_reg(1), 0x01);
}

TEST_F(Video, ModeSetsRestRegistersClearMemoryAndDecodeTheirPages) {
    const uint8_t default_palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                         0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    palette_shadow[4] = 0x99;
    for (int16_t mode : {int16_t(0x10), int16_t(3), int16_t(6), int16_t(0x10)}) {
        // Disturb everything a mode set puts back.
        write_graphics_reg(ega_gc_set_reset, 7);
        write_graphics_reg(ega_gc_enable_set_reset, 7);
        write_graphics_reg(ega_gc_data_rotate, 0x18);
        write_graphics_reg(ega_gc_read_map_select, 2);
        write_graphics_reg(ega_gc_bit_mask, 0x0F);
        write_sequencer_reg(ega_seq_map_mask, 3);
        pokeb(0xA000, 1234, 0x55);
        pokeb(0xB800, 1234, 0x55);
        outp(ega_port_attribute, ega_attr_palette + 2); // an index byte: the palette cut off
        set_video_mode(mode);
        SCOPED_TRACE(mode);
        EXPECT_EQ(screen_mode(), mode);
        EXPECT_TRUE(ega_attribute_expects_index());
        EXPECT_TRUE(ega_palette_to_display());
        EXPECT_EQ(palette_shadow[4], 0x99); // the library's own shadow is not touched
        if (mode == 0x10) {
            EXPECT_TRUE(registers_at_rest());
            for (int i = 0; i < 16; ++i) EXPECT_EQ(ega_palette_reg(i), default_palette[i]);
            EXPECT_TRUE(bus_memory_claimed(0xA0000, 0x10000));
            EXPECT_FALSE(bus_memory_claimed(0xB8000, 0x8000));
            EXPECT_EQ(peekb(0xA000, 1234), 0);
            EXPECT_EQ(peekb(0xB800, 1234), 0xFF);
            EXPECT_EQ(screen_height(), 350);
        } else {
            EXPECT_FALSE(bus_memory_claimed(0xA0000, 0x10000));
            EXPECT_TRUE(bus_memory_claimed(0xB8000, 0x8000));
            EXPECT_EQ(peekb(0xA000, 1234), 0xFF);
            EXPECT_EQ(peekb(0xB800, 1234), mode == 3 ? 0x20 : 0);
            EXPECT_EQ(peekb(0xB800, 1235), mode == 3 ? 0x07 : 0);
        }
    }
}

TEST_F(Video, PictureShowsEveryPixelInItsPaletteColour) {
    std::mt19937 random(350);
    for (uint32_t offset = 0; offset < ega_screen_bytes; ++offset)
        for (int p = 0; p < 4; ++p) ega_set_plane_byte(p, offset, uint8_t(random()));
    for (int16_t i = 0; i < 16; ++i) write_palette_reg(i, int16_t(random()));
    std::vector<uint32_t> picture(640 * 350);
    for (int enable : {0x0F, 0x05}) {
        inp(ega_port_input_status_1);
        outp(ega_port_attribute, ega_attr_palette_to_display | ega_attr_colour_plane_enable);
        outp(ega_port_attribute, uint8_t(enable));
        screen_picture(picture.data());
        for (int y = 0; y < 350; ++y)
            for (int x = 0; x < 640; ++x) {
                int index = ega_pixel(x, y);
                ASSERT_EQ(index & ~enable, 0);
                ASSERT_EQ(picture[640 * y + x], ega_colour_rgb(ega_palette_reg(index)))
                    << x << "," << y;
            }
    }
}

TEST_F(Video, ModeSixIsInterlacedTwoColourMemory) {
    set_video_mode(6);
    EXPECT_TRUE(screen_is_graphics());
    EXPECT_EQ(screen_height(), 200);
    pokeb(0xB800, 0, 0x80);              // row 0, x 0
    pokeb(0xB800, 0x2000 + 80 + 1, 0x01); // row 3, x 15
    EXPECT_EQ(ega_pixel(0, 0), 1);
    EXPECT_EQ(ega_pixel(15, 3), 1);
    EXPECT_EQ(ega_pixel(15, 2), 0);
    std::vector<uint32_t> picture(640 * 200);
    screen_picture(picture.data());
    EXPECT_EQ(picture[0], 0xFFFFFFu);
    EXPECT_EQ(picture[1], 0u);
    EXPECT_EQ(picture[3 * 640 + 15], 0xFFFFFFu);
}

TEST_F(Video, OtherModesEndTheProgramWithAMessage) {
    EXPECT_EXIT(set_video_mode(0x12), ::testing::ExitedWithCode(1),
                "video mode 12h is not supported");
    EXPECT_EXIT(set_video_mode(0x104), ::testing::ExitedWithCode(1), "video mode 04h");
}

TEST_F(Video, BiosPixelPaintsAndXorsWithoutTouchingRegisters) {
    bios_write_pixel(9, 2, 0x0B, 0);
    EXPECT_EQ(ega_pixel(9, 2), 0x0B);
    bios_write_pixel(9, 2, 0x86, 0); // bit 7: exclusive or
    EXPECT_EQ(ega_pixel(9, 2), 0x0D);
    EXPECT_EQ(ega_pixel(8, 2), 0);
    EXPECT_TRUE(registers_at_rest());
    uint64_t before = screen_generation();
    bios_write_pixel(640, 0, 0x0F, 0);
    bios_write_pixel(0, 350, 0x0F, 0);
    bios_write_pixel(0, 0, 0x0F, 1);
    EXPECT_EQ(screen_generation(), before);
    EXPECT_EQ(ega_plane_byte(0, 28000), 0);
}

TEST_F(Video, PaletteValuesGiveTheirColours) {
    EXPECT_EQ(ega_colour_rgb(0x00), 0x000000u);
    EXPECT_EQ(ega_colour_rgb(0x01), 0x0000AAu);
    EXPECT_EQ(ega_colour_rgb(0x14), 0xAA5500u); // brown
    EXPECT_EQ(ega_colour_rgb(0x07), 0xAAAAAAu);
    EXPECT_EQ(ega_colour_rgb(0x38), 0x555555u);
    EXPECT_EQ(ega_colour_rgb(0x3F), 0xFFFFFFu);
    EXPECT_EQ(ega_colour_rgb(0x24), 0xFF0000u);
}

TEST_F(Video, EveryAccessStaysInsideTheModel) {
    // The whole A000h segment is plane memory; beyond the screen it is not shown.
    write_graphics_reg(ega_gc_set_reset, 0x0F);
    write_graphics_reg(ega_gc_enable_set_reset, 0x0F);
    pokeb(0xA000, 0xFFFF, 0);
    EXPECT_EQ(ega_plane_byte(3, 0xFFFF), 0xFF);
    EXPECT_EQ(painted_pixels().size(), 0u);
    EXPECT_EQ(ega_plane_byte(0, 0x10000), 0); // inspection beyond a plane reads 0
    ega_set_plane_byte(0, 0x10000, 1);        // and fixtures there are ignored
    EXPECT_EQ(ega_pixel(640, 0), -1);
    EXPECT_EQ(ega_pixel(0, 350), -1);
    EXPECT_EQ(ega_pixel(-1, 0), -1);
    // Far offsets wrap inside the segment.
    EXPECT_EQ(far_peek(far_add(make_far(0xA000, 0xFFFF), 1)), ega_plane_byte(0, 0));
}

TEST_F(Video, GenerationGrowsWithEveryVisibleChange) {
    uint64_t g = screen_generation();
    pokeb(0xA000, 0, 1);
    EXPECT_GT(screen_generation(), g);
    g = screen_generation();
    set_palette(1, 0x3F);
    EXPECT_GT(screen_generation(), g);
    g = screen_generation();
    set_video_mode(0x10);
    EXPECT_GT(screen_generation(), g);
    g = screen_generation();
    peekb(0xA000, 0);
    write_graphics_reg(ega_gc_bit_mask, 0x12);
    EXPECT_EQ(screen_generation(), g);
    write_graphics_reg(ega_gc_bit_mask, 0xFF);
}

// Mode 3: each cell's glyph of the adapter's font in its attribute's colours, blinking
// characters and the underline cursor by the blink phase, the cursor's moves counted.
TEST_F(Video, TextScreenShowsGlyphsInAttributeColoursAndTheCursor) {
    bios_set_video_mode(3);
    pokeb(0xB800, 2 * (80 * 2 + 5), 'A');
    pokeb(0xB800, 2 * (80 * 2 + 5) + 1, 0x1E); // yellow on blue
    pokeb(0xB800, 2 * (80 * 3 + 0), 'B');
    pokeb(0xB800, 2 * (80 * 3 + 0) + 1, 0x87); // blinking grey on black
    uint64_t g = screen_generation();
    screen_set_cursor(4, 10);
    EXPECT_GT(screen_generation(), g);
    int row, column;
    ASSERT_TRUE(screen_cursor(row, column));
    EXPECT_EQ(row, 4);
    EXPECT_EQ(column, 10);

    const uint32_t blue = ega_colour_rgb(0x01), yellow = ega_colour_rgb(0x3E);
    const uint32_t grey = ega_colour_rgb(0x07);
    std::vector<uint32_t> picture(640 * 350);
    for (int phase = 0; phase < 4; ++phase) {
        SCOPED_TRACE(phase);
        screen_picture_at(picture.data(), phase);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 8; ++x) {
                uint8_t bit = uint8_t(0x80 >> x);
                uint32_t a = picture[size_t(2 * 14 + y) * 640 + size_t(5 * 8 + x)];
                ASSERT_EQ(a, (font_8x14['A'][y] & bit) ? yellow : blue) << x << "," << y;
                uint32_t b = picture[size_t(3 * 14 + y) * 640 + size_t(x)];
                bool b_on = !(phase & 2) && (font_8x14['B'][y] & bit);
                ASSERT_EQ(b, b_on ? grey : 0u) << x << "," << y;
                uint32_t c = picture[size_t(4 * 14 + y) * 640 + size_t(10 * 8 + x)];
                bool c_on = !(phase & 1) && y >= 12;
                ASSERT_EQ(c, c_on ? grey : 0u) << x << "," << y;
            }
    }
    // Off the screen and in graphics modes there is no cursor.
    screen_set_cursor(25, 0);
    EXPECT_FALSE(screen_cursor(row, column));
    bios_set_video_mode(0x10);
    EXPECT_FALSE(screen_cursor(row, column));
    EXPECT_EQ(screen_blink_phase(), 0);
}
