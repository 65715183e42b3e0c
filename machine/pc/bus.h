// The PC's bus: byte-wide I/O ports and the 1 MiB real-mode memory space.
//
// Ports are a flat table of handlers, one entry per port; a port no device claims reads FFh
// and ignores writes, as on an empty ISA bus. Memory is decoded in 4 KiB pages: a device
// claims the pages it decodes and receives the 20-bit linear address of every access. An
// unclaimed page reads FFh and ignores writes. No access can reach outside the model.
//
// The display adapter's index/data ports and its memory are reached inline while they are its:
// the graphics library pays seven register writes and a read-modify-write for every pixel,
// and an indirect call for each would be most of a pass. Any other handler in the table (a
// test's, or a later claim) is called as usual.
#pragma once
#include <array>
#include <cstdint>

#include "pc/ega_state.h"

using port_reader = uint8_t (*)(uint16_t port);
using port_writer = void (*)(uint16_t port, uint8_t value);
struct port_handler {
    port_reader read;
    port_writer write;
};
extern std::array<port_handler, 65536> port_table;

// Claims count ports from first (wrapping at FFFFh). Later claims replace earlier ones.
void bus_claim_ports(uint16_t first, uint32_t count, port_reader read, port_writer write);
void bus_release_ports(uint16_t first, uint32_t count);
// Whether any of count ports from first is claimed by a device.
bool bus_ports_claimed(uint16_t first, uint32_t count);

inline uint8_t inp(uint16_t port) { return port_table[port].read(port); }
inline void outp(uint16_t port, uint8_t value) {
    port_writer write = port_table[port].write;
    if (write == ega_graphics_port_write) ega_graphics_port_write(port, value);
    else if (write == ega_sequencer_port_write) ega_sequencer_port_write(port, value);
    else write(port, value);
}

using mem_reader = uint8_t (*)(uint32_t linear);
using mem_writer = void (*)(uint32_t linear, uint8_t value);
struct mem_handler {
    mem_reader read;
    mem_writer write;
};
constexpr uint32_t bus_page_shift = 12;
constexpr uint32_t bus_pages = 256;
extern std::array<mem_handler, bus_pages> page_table;

// Claims the pages that hold linear addresses first .. first+size-1. The device itself
// answers for the parts of a page outside its range (reading FFh there).
void bus_claim_memory(uint32_t first, uint32_t size, mem_reader read, mem_writer write);
void bus_release_memory(uint32_t first, uint32_t size);
bool bus_memory_claimed(uint32_t first, uint32_t size);

// A far address: segment in the high word, offset in the low word, as the programs hold it.
using far_addr = uint32_t;
inline far_addr make_far(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 16) | offset;
}
inline uint16_t far_segment(far_addr p) { return uint16_t(p >> 16); }
inline uint16_t far_offset(far_addr p) { return uint16_t(p & 0xFFFF); }
// Offsets wrap inside their segment, as real-mode far pointers do.
inline far_addr far_add(far_addr p, int32_t n) {
    return (p & 0xFFFF0000u) | uint16_t(uint32_t(p) + uint32_t(n));
}
inline uint32_t linear_address(uint16_t segment, uint16_t offset) {
    return ((uint32_t(segment) << 4) + offset) & 0xFFFFFu;
}

inline uint8_t peekb(uint16_t segment, uint16_t offset) {
    uint32_t a = linear_address(segment, offset);
    mem_reader read = page_table[a >> bus_page_shift].read;
    if (read == ega_graphics_read) return ega_graphics_read(a);
    if (read == ega_text_read) return ega_text_read(a);
    return read(a);
}
inline void pokeb(uint16_t segment, uint16_t offset, uint8_t value) {
    uint32_t a = linear_address(segment, offset);
    mem_writer write = page_table[a >> bus_page_shift].write;
    if (write == ega_graphics_write) ega_graphics_write(a, value);
    else if (write == ega_text_write) ega_text_write(a, value);
    else write(a, value);
}
inline uint8_t far_peek(far_addr p) { return peekb(far_segment(p), far_offset(p)); }
inline void far_poke(far_addr p, uint8_t value) { pokeb(far_segment(p), far_offset(p), value); }

// Word block moves, ascending addresses, each word low byte first; count 0 moves nothing.
void far_read_words(far_addr source, uint16_t* destination, uint32_t count);
void far_write_words(far_addr destination, const uint16_t* source, uint32_t count);
