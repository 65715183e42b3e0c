// The board's 8253-type interval timer. It counts at a quarter of the board clock; counter 0
// sets the sample rate. Counter 2 is loaded alongside it and is kept for inspection only;
// counter 1 is not wired. Only loading is modelled: the board's ports give no way to read a
// count back.
#include "board/board_state.h"

namespace {
uint16_t bcd_value(uint16_t v) {
    return uint16_t((v & 0xF) + ((v >> 4) & 0xF) * 10 + ((v >> 8) & 0xF) * 100 +
                    ((v >> 12) & 0xF) * 1000);
}
} // namespace

void timer_write_control(uint8_t value) {
    int counter = value >> 6;
    if (counter == 3) return; // the read-back command of the later 8254: nothing to read here
    uint8_t access = uint8_t((value >> 4) & 3);
    if (access == 0) return;  // counter latch: only matters for reading
    timer_counter& c = board->counters[counter];
    c.access = access;
    c.mode = uint8_t((value >> 1) & 7);
    c.bcd = uint8_t(value & 1);
    c.loaded = 0;
    c.high_next = 0;
}

void timer_write_counter(int counter, uint8_t value) {
    timer_counter& c = board->counters[counter];
    switch (c.access) {
    case 1: // low byte only
        c.divisor = value;
        c.loaded = 1;
        break;
    case 2: // high byte only
        c.divisor = uint16_t(value << 8);
        c.loaded = 1;
        break;
    case 3: // low byte, then high byte
        if (!c.high_next) {
            c.low_byte = value;
            c.high_next = 1;
        } else {
            c.divisor = uint16_t(c.low_byte | (value << 8));
            c.high_next = 0;
            c.loaded = 1;
        }
        break;
    default: // no control word yet: the write goes nowhere
        break;
    }
}

// Counter 0's divisor as it counts: 0 stands for 65536 (10000 in BCD).
static double counter_divisor(const timer_counter& c) {
    if (c.bcd) {
        uint16_t v = bcd_value(c.divisor);
        return v == 0 ? 10000.0 : double(v);
    }
    return c.divisor == 0 ? 65536.0 : double(c.divisor);
}

double timer_sample_rate() {
    const timer_counter& c = board->counters[0];
    if (!c.loaded) return 0.0;
    return board->clock / 4.0 / counter_divisor(c);
}

int32_t board_timer_divisor(int counter) {
    if (!board || counter < 0 || counter > 2 || !board->counters[counter].loaded) return -1;
    uint16_t d = board->counters[counter].divisor;
    return d == 0 ? 65536 : d;
}

double board_sample_rate() { return board ? timer_sample_rate() : 0.0; }
