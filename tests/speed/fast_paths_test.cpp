// The bus reaches the display adapter inline; these cases pin down that nothing else changed.
#include <gtest/gtest.h>

#include "vornal/ega/ega_hw.h"
#include "vornal/ega/primitives.h"
#include "machine_parts.h"
#include "pc/bios.h"
#include "pc/bus.h"
#include "pc/ega_state.h"
#include "pc/screen.h"

namespace {
std::vector<std::pair<uint16_t, uint8_t>> port_writes;
void record_port(uint16_t port, uint8_t value) { port_writes.push_back({port, value}); }
uint8_t no_port(uint16_t) { return 0x42; }
std::vector<std::pair<uint32_t, uint8_t>> memory_writes;
void record_memory(uint32_t linear, uint8_t value) { memory_writes.push_back({linear, value}); }
uint8_t memory_byte(uint32_t) { return 0x5A; }

class FastPaths : public ::testing::Test {
protected:
    void SetUp() override {
        assemble_machine({.video_mode = 0x10});
        port_writes.clear();
        memory_writes.clear();
    }
    void TearDown() override {
        ega_claim_ports();
        bios_set_video_mode(0x10);
    }
};
} // namespace

TEST_F(FastPaths, RepaintingWhatIsThereLeavesTheGenerationAlone) {
    set_pixel(10, 10, 2);
    uint64_t g = screen_generation();
    set_pixel(10, 10, 2);          // the same colour again
    draw_line(10, 10, 10, 10, 2);  // and through the line drawer
    EXPECT_EQ(screen_generation(), g);
    set_pixel(10, 10, 3);
    EXPECT_GT(screen_generation(), g);
    g = screen_generation();
    set_pixel(11, 10, 0);          // black on black
    EXPECT_EQ(screen_generation(), g);

    bios_set_video_mode(3);
    g = screen_generation();
    pokeb(0xB800, 0, ' ');         // a blank cell stays blank
    EXPECT_EQ(screen_generation(), g);
    pokeb(0xB800, 0, 'A');
    EXPECT_GT(screen_generation(), g);
}

TEST_F(FastPaths, RegistersWrittenBetweenBytesTakeEffectAtTheNextByte) {
    // Set/Reset, then Bit Mask, then a plain Map Mask write with no register write after it:
    // every change made before a byte is written counts for that byte.
    write_graphics_reg(ega_gc_set_reset, 0x0F);
    write_graphics_reg(ega_gc_enable_set_reset, 0x0F);
    write_graphics_reg(ega_gc_bit_mask, 0x80);
    peekb(ega_segment, 0);
    pokeb(ega_segment, 0, 0);
    EXPECT_EQ(ega_pixel(0, 0), 15);
    EXPECT_EQ(ega_pixel(1, 0), 0);
    write_sequencer_reg(ega_seq_map_mask, 0x01);
    write_graphics_reg(ega_gc_set_reset, 0x00);
    write_graphics_reg(ega_gc_bit_mask, 0xC0);
    peekb(ega_segment, 0);
    pokeb(ega_segment, 0, 0);
    EXPECT_EQ(ega_pixel(0, 0), 14); // plane 0 alone cleared
    EXPECT_EQ(ega_pixel(1, 0), 0);
    write_graphics_reg(ega_gc_read_map_select, 3);
    EXPECT_EQ(peekb(ega_segment, 0), 0x80);
    write_graphics_reg(ega_gc_read_map_select, 0);
    EXPECT_EQ(peekb(ega_segment, 0), 0x00);
    write_sequencer_reg(ega_seq_map_mask, 0x0F);
    write_graphics_reg(ega_gc_enable_set_reset, 0);
    write_graphics_reg(ega_gc_bit_mask, 0xFF);
}

TEST_F(FastPaths, ALaterClaimOfTheAdaptersPortsOrPagesGetsTheirAccesses) {
    bus_claim_ports(ega_port_graphics_data, 1, no_port, record_port);
    uint8_t bit_mask = ega_graphics_reg(ega_gc_bit_mask);
    write_graphics_reg(ega_gc_bit_mask, 0x12);
    ASSERT_EQ(port_writes.size(), 1u);
    EXPECT_EQ(port_writes[0], (std::pair<uint16_t, uint8_t>{ega_port_graphics_data, 0x12}));
    EXPECT_EQ(ega_graphics_reg(ega_gc_bit_mask), bit_mask);
    EXPECT_EQ(inp(ega_port_graphics_data), 0x42);

    bus_claim_memory(ega_graphics_base, 1u << bus_page_shift, memory_byte, record_memory);
    uint64_t g = screen_generation();
    EXPECT_EQ(peekb(ega_segment, 5), 0x5A);
    pokeb(ega_segment, 5, 0x77);
    ASSERT_EQ(memory_writes.size(), 1u);
    EXPECT_EQ(memory_writes[0], (std::pair<uint32_t, uint8_t>{ega_graphics_base + 5, 0x77}));
    EXPECT_EQ(screen_generation(), g);
    // The next page is still the adapter's.
    pokeb(ega_segment, 0x1000, 0xFF);
    EXPECT_EQ(ega_plane_byte(0, 0x1000), 0xFF);
}
