/*
 * Dispatches port and memory accesses through two flat handler tables, which the inline accessors
 * in the header index directly. Claiming overwrites entries and releasing puts the default
 * handlers back, so a claim that was replaced does not return. The far word moves go through the
 * same page handlers, one byte at a time.
 */
#include "pc/bus.h"

#include <array>

namespace {
uint8_t unclaimed_port_read(uint16_t) { return 0xFF; }
void unclaimed_port_write(uint16_t, uint8_t) {}
uint8_t unclaimed_memory_read(uint32_t) { return 0xFF; }
void unclaimed_memory_write(uint32_t, uint8_t) {}
} // namespace

// Both tables are complete at compile time, so no device can see them half set up.
constinit std::array<port_handler, 65536> port_table = [] {
    std::array<port_handler, 65536> t{};
    // The accessors call entries without a null check, so every one needs a handler.
    for (auto& h : t) h = {unclaimed_port_read, unclaimed_port_write};
    return t;
}();
constinit std::array<mem_handler, bus_pages> page_table = [] {
    std::array<mem_handler, bus_pages> t{};
    for (auto& h : t) h = {unclaimed_memory_read, unclaimed_memory_write};
    return t;
}();

void bus_claim_ports(uint16_t first, uint32_t count, port_reader read, port_writer write) {
    // The cast wraps the port: first FFFEh with count 4 covers FFFEh, FFFFh, 0 and 1. The second
    // bound stops after one full round.
    for (uint32_t i = 0; i < count && i < 65536; ++i)
        port_table[uint16_t(first + i)] = {read, write};
}

void bus_release_ports(uint16_t first, uint32_t count) {
    bus_claim_ports(first, count, unclaimed_port_read, unclaimed_port_write);
}

bool bus_ports_claimed(uint16_t first, uint32_t count) {
    for (uint32_t i = 0; i < count && i < 65536; ++i)
        if (port_table[uint16_t(first + i)].read != unclaimed_port_read) return true;
    return false;
}

namespace {
template <typename F> void for_pages(uint32_t first, uint32_t size, F f) {
    if (size == 0) return;
    // The last byte is inclusive, so B8000h with size 8000h ends at BFFFFh and visits pages B8h to
    // BFh, not C0h. Size 0 would underflow here.
    uint32_t last = first + size - 1;
    for (uint32_t page = (first & 0xFFFFF) >> bus_page_shift;
         page <= ((last & 0xFFFFF) >> bus_page_shift) && page < bus_pages; ++page)
        f(page);
}
} // namespace

void bus_claim_memory(uint32_t first, uint32_t size, mem_reader read, mem_writer write) {
    for_pages(first, size, [&](uint32_t page) { page_table[page] = {read, write}; });
}

void bus_release_memory(uint32_t first, uint32_t size) {
    bus_claim_memory(first, size, unclaimed_memory_read, unclaimed_memory_write);
}

bool bus_memory_claimed(uint32_t first, uint32_t size) {
    bool claimed = false;
    for_pages(first, size,
              [&](uint32_t page) { claimed |= page_table[page].read != unclaimed_memory_read; });
    return claimed;
}

void far_read_words(far_addr source, uint16_t* destination, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // A word at offset FFFFh takes its high byte from offset 0 of the same segment.
        uint8_t low = far_peek(far_add(source, int32_t(2 * i)));
        uint8_t high = far_peek(far_add(source, int32_t(2 * i + 1)));
        destination[i] = uint16_t(low | (high << 8));
    }
}

void far_write_words(far_addr destination, const uint16_t* source, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        far_poke(far_add(destination, int32_t(2 * i)), uint8_t(source[i] & 0xFF));
        far_poke(far_add(destination, int32_t(2 * i + 1)), uint8_t(source[i] >> 8));
    }
}
