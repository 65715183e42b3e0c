// Small stand-ins for the board's timer ports and for CGA display memory, so the analyser's
// arithmetic and plotting can be checked without the devices themselves.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/bus.h"

struct port_write {
    uint16_t port;
    uint8_t value;
};
inline std::vector<port_write> port_writes;
inline void record_port_write(uint16_t port, uint8_t value) { port_writes.push_back({port, value}); }
inline uint8_t no_port_read(uint16_t) { return 0xFF; }

inline uint8_t cga_memory[0x4000];
constexpr uint32_t cga_linear = 0xB8000;
inline uint8_t cga_read(uint32_t a) {
    return a - cga_linear < sizeof cga_memory ? cga_memory[a - cga_linear] : 0xFF;
}
inline void cga_write(uint32_t a, uint8_t v) {
    if (a - cga_linear < sizeof cga_memory) cga_memory[a - cga_linear] = v;
}
inline void claim_fake_cga() {
    std::memset(cga_memory, 0, sizeof cga_memory);
    bus_claim_memory(cga_linear, sizeof cga_memory, cga_read, cga_write);
}
