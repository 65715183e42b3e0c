// A mode 10h screen on the adapter model for the graphics library's tests, with a clock that
// runs as fast as the retrace waits poll it.
#pragma once
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "vornal/ega/ega_hw.h"
#include "machine_parts.h"
#include "pc/ega.h"


using pixel_list = std::vector<std::pair<int, int>>;

// Every pixel whose colour is not 0, in reading order.
inline pixel_list lit_pixels() {
    pixel_list lit;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            if (ega_pixel(x, y) != 0) lit.emplace_back(x, y);
    return lit;
}

inline void expect_registers_at_rest() {
    EXPECT_EQ(ega_graphics_reg(ega_gc_set_reset), 0);
    EXPECT_EQ(ega_graphics_reg(ega_gc_enable_set_reset), 0);
    EXPECT_EQ(ega_graphics_reg(ega_gc_data_rotate), 0);
    EXPECT_EQ(ega_graphics_reg(ega_gc_read_map_select), 0);
    EXPECT_EQ(ega_graphics_reg(ega_gc_bit_mask), 0xFF);
    EXPECT_EQ(ega_sequencer_reg(ega_seq_map_mask), 0x0F);
}

class screen_test : public ::testing::Test {
protected:
    void SetUp() override {
        assemble_machine({.video_mode = 0x10, .fast_clock = true});
    }
    void TearDown() override { expect_registers_at_rest(); }
};
