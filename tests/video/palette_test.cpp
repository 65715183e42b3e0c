// Palette registers, the shadow and the colour levels.
#include "vornal/ega/ega_hw.h"
#include "pc/ega.h"
#include "video_fixture.h"

// Writes palette registers through the three setters and compares the 6-bit register with the
// 8-bit shadow. The index wraps at 16, so 17 reaches register 1, and C5h is kept whole in the
// shadow while the register gets 05h.
TEST_F(Video, SetPaletteMasksIndexAndValueButTheShadowKeepsEightBits) {
    set_palette(17, 5);
    EXPECT_EQ(ega_palette_reg(1), 5);
    EXPECT_EQ(palette_shadow[1], 5);
    set_palette(2, 0xC5);
    EXPECT_EQ(ega_palette_reg(2), 0x05);
    EXPECT_EQ(palette_shadow[2], 0xC5);
    set_palette(15, 0x1FF);
    EXPECT_EQ(ega_palette_reg(15), 0x3F);
    EXPECT_EQ(palette_shadow[15], 0xFF);
    EXPECT_TRUE(ega_attribute_expects_index());
    EXPECT_TRUE(ega_palette_to_display());
    // The write waited for a retrace: it happened inside one.
    EXPECT_TRUE(ega_in_retrace(fake_clock::now_ns));
}

TEST_F(Video, ColourLevelsComposeThePaletteValue) {
    // Each level gives two bits: its low bit lands in 20h, 10h or 08h, its high bit in 04h, 02h or
    // 01h. Levels use their low two bits, so 4 acts as 0 and -1 as 3.
    struct {
        int16_t red, green, blue;
        uint8_t value;
    } cases[] = {
        {1, 0, 0, 0x20}, {2, 0, 0, 0x04}, {3, 3, 3, 0x3F}, {3, 3, 0, 0x36},
        {0, 3, 0, 0x12}, {2, 0, 3, 0x0D}, {4, 0, 0, 0x00}, {7, 0, 0, 0x24},
        {0, 1, 2, 0x11}, {-1, 0, 0, 0x24},
    };
    for (auto c : cases) {
        set_palette_rgb(9, c.red, c.green, c.blue);
        EXPECT_EQ(ega_palette_reg(9), c.value) << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(palette_shadow[9], c.value);
    }
}

TEST_F(Video, WritePaletteRegLeavesTheShadowAlone) {
    palette_shadow[3] = 0x77;
    write_palette_reg(0x13, 0x4A);
    EXPECT_EQ(ega_palette_reg(3), 0x0A);
    EXPECT_EQ(palette_shadow[3], 0x77);
}
