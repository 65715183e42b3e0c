#include "trace_plot.h"

#include "pc/bus.h"

uint16_t last_dot_addr[plot_columns];
uint8_t last_dot_mask[plot_columns];

void plot_trace(const int16_t* rows, int n) {
    for (int c = n - 1; c >= 1; c--) {
        int16_t y = rows[c];
        plot_dot(y, int16_t(c), y >= 0 && y <= 199);
    }
}

void plot_dot(int16_t y, int16_t x, bool visible) {
    if (x < 0 || x >= plot_columns) return;
    // Only the column's own bit is cleared, so a neighbour's dot in the same byte survives.
    if (last_dot_mask[x] != 0) {
        uint16_t old = last_dot_addr[x];
        pokeb(cga_segment, old, uint8_t(peekb(cga_segment, old) & ~last_dot_mask[x]));
    }
    if (!visible) {
        last_dot_mask[x] = 0;
        return;
    }
    // Odd rows lie 0x2000 above even ones: y = 3, x = 10 gives 80 + 0x2000 + 1 and mask 0x20.
    uint16_t addr = uint16_t((y >> 1) * 80 + (y & 1) * 0x2000 + (x >> 3));
    uint8_t mask = uint8_t(0x80 >> (x & 7));
    pokeb(cga_segment, addr, uint8_t(peekb(cga_segment, addr) | mask));
    last_dot_addr[x] = addr;
    last_dot_mask[x] = mask;
}
