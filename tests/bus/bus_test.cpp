/*
 * Checks the simulated PC bus by claiming port and memory ranges for small fake devices, then
 * reading and writing through the bus calls. The fakes record what reaches them in file-level
 * variables, which the tests inspect directly. Each claim is released at the end of its test, and
 * unclaimed addresses must read FFh again.
 */
#include "pc/bus.h"

#include <gtest/gtest.h>

namespace {
uint8_t last_written = 0;
uint16_t last_port = 0;
uint8_t echo_read(uint16_t port) { return uint8_t(port & 0xFF); }
void record_write(uint16_t port, uint8_t value) {
    last_port = port;
    last_written = value;
}

uint8_t memory[0x2000];
constexpr uint32_t window = 0xD0000;
// The subtraction is unsigned, so an address below the window becomes a huge offset and fails the
// same single comparison.
uint8_t window_read(uint32_t a) { return a - window < sizeof memory ? memory[a - window] : 0xFF; }
void window_write(uint32_t a, uint8_t v) {
    if (a - window < sizeof memory) memory[a - window] = v;
}
} // namespace

TEST(Bus, UnclaimedPortsReadFFAndIgnoreWrites) {
    EXPECT_EQ(inp(0x1234), 0xFF);
    outp(0x1234, 0x55);
    EXPECT_EQ(inp(0x1234), 0xFF);
}

TEST(Bus, ClaimedPortsReachTheirDeviceUntilReleased) {
    bus_claim_ports(0xFFFE, 4, echo_read, record_write); // wraps to 0000h, 0001h
    EXPECT_EQ(inp(0xFFFF), 0xFF);
    // The fake returns the port's low byte, so 01h shows that the device was given the wrapped
    // port number.
    EXPECT_EQ(inp(0x0001), 0x01);
    outp(0x0000, 0x42);
    EXPECT_EQ(last_port, 0x0000);
    EXPECT_EQ(last_written, 0x42);
    bus_release_ports(0xFFFE, 4);
    EXPECT_EQ(inp(0x0001), 0xFF);
}

TEST(Bus, MemoryPagesAndSegmentArithmetic) {
    EXPECT_EQ(peekb(0xD000, 0), 0xFF);
    EXPECT_FALSE(bus_memory_claimed(window, sizeof memory));
    bus_claim_memory(window, sizeof memory, window_read, window_write);
    EXPECT_TRUE(bus_memory_claimed(window + 0x1FFF, 1));
    EXPECT_FALSE(bus_memory_claimed(window + 0x2000, 1));
    pokeb(0xD000, 0x0010, 0xAB);
    // D000h * 16 + 10h and D001h * 16 + 0 are both D0010h.
    EXPECT_EQ(peekb(0xD001, 0x0000), 0xAB); // the same linear address
    // Offsets wrap inside the segment.
    far_addr p = far_add(make_far(0xD000, 0xFFFF), 2);
    EXPECT_EQ(far_segment(p), 0xD000);
    EXPECT_EQ(far_offset(p), 0x0001);
    // Linear addresses wrap at 1 MiB, as with A20 off.
    EXPECT_EQ(linear_address(0xFFFF, 0x0010), 0u);

    const uint16_t words[2] = {0x1234, 0xABCD};
    far_write_words(make_far(0xD000, 1024), words, 2);
    // Words are stored low byte first.
    EXPECT_EQ(memory[1024], 0x34);
    EXPECT_EQ(memory[1025], 0x12);
    uint16_t back[2] = {};
    far_read_words(make_far(0xD000, 1024), back, 2);
    EXPECT_EQ(back[1], 0xABCD);
    bus_release_memory(window, sizeof memory);
    EXPECT_EQ(peekb(0xD000, 0x0010), 0xFF);
}
