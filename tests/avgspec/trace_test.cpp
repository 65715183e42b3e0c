// The dot trace in CGA memory: banks, shared bytes and the per-column erase.
#include <gtest/gtest.h>

#include <cstring>

#include "avgspec/trace_plot.h"
#include "fake_devices.h"

class Trace : public ::testing::Test {
protected:
    // The remembered dots are globals that outlive a test. A leftover mask would make the next
    // plot_dot clear a bit that this test never drew.
    void SetUp() override {
        claim_fake_cga();
        std::memset(last_dot_addr, 0, sizeof last_dot_addr);
        std::memset(last_dot_mask, 0, sizeof last_dot_mask);
    }
    void TearDown() override { bus_release_memory(cga_linear, sizeof cga_memory); }
    // Counts over the whole 16 KB, so a dot written to the wrong bank or between the visible rows
    // is counted too.
    int lit_bits() {
        int n = 0;
        for (uint8_t b : cga_memory) n += __builtin_popcount(b);
        return n;
    }
};

// Row 199 is odd: 99 * 80 + 0x2000 = 0x3EF0. Column 17 adds 17 / 8 = 2 bytes and has the mask 0x80
// >> 1 = 0x40.
TEST_F(Trace, RowsLieInTwoBanks) {
    plot_dot(199, 0, true);
    EXPECT_EQ(cga_memory[0x3EF0], 0x80);
    plot_dot(199, 17, true);
    EXPECT_EQ(cga_memory[0x3EF2], 0x40);
    plot_dot(0, 639 & 1023, true);
    EXPECT_EQ(cga_memory[79], 0x01);
    plot_dot(2, 3, true);
    EXPECT_EQ(cga_memory[80], 0x10);
    EXPECT_EQ(last_dot_addr[17], 0x3EF2);
    EXPECT_EQ(last_dot_mask[17], 0x40);
}

// Columns 9 and 10 are bits 0x40 and 0x20 of byte 1. Moving column 9 to row 60 must clear 0x40
// alone.
TEST_F(Trace, ColumnsSharingAByteKeepEachOthersDots) {
    plot_dot(50, 9, true);
    plot_dot(50, 10, true);
    EXPECT_EQ(cga_memory[25 * 80 + 1], 0x60);
    plot_dot(60, 9, true);
    EXPECT_EQ(cga_memory[25 * 80 + 1], 0x20);
    EXPECT_EQ(cga_memory[30 * 80 + 1], 0x40);
}

TEST_F(Trace, RowOutsideTheScreenErasesTheDotUntilALaterRowDrawsIt) {
    int16_t rows[512];
    for (int16_t& r : rows) r = 100;
    plot_trace(rows, 512);
    EXPECT_EQ(lit_bits(), 511); // entry 0 is not plotted
    EXPECT_EQ(cga_memory[50 * 80] & 0x80, 0);
    plot_trace(rows, 512); // the same trace again leaves the same screen
    EXPECT_EQ(lit_bits(), 511);
    // Both values are off the screen, one past each end. Byte 1 loses 0x40 and 0x20, so 0xFF
    // becomes 0x9F.
    rows[9] = 250;
    rows[10] = -1;
    plot_trace(rows, 512);
    EXPECT_EQ(lit_bits(), 509);
    EXPECT_EQ(last_dot_mask[9], 0);
    EXPECT_EQ(cga_memory[50 * 80 + 1], 0x9F);
    rows[9] = 50;
    plot_trace(rows, 512);
    EXPECT_EQ(cga_memory[25 * 80 + 1], 0x40);
    EXPECT_EQ(lit_bits(), 510);
}

// The erase masks out one bit (0xFF without 0x08 is 0xF7), and drawing sets a bit without toggling
// it, so the byte at row 20 stays 0xFF.
TEST_F(Trace, EraseClearsTheRememberedBitWhateverIsThereNow) {
    plot_dot(10, 4, true);
    std::memset(cga_memory, 0xFF, sizeof cga_memory); // written over since
    plot_dot(20, 4, true);
    EXPECT_EQ(cga_memory[5 * 80], 0xF7);
    EXPECT_EQ(cga_memory[10 * 80], 0xFF);
}

TEST_F(Trace, ColumnsBeyondTheTablesAreLeftAlone) {
    plot_dot(10, 1024, true);
    plot_dot(10, -1, true);
    EXPECT_EQ(lit_bits(), 0);
}
