// vornal's routines for the DSP board and the BIOS clock. They keep no state of their own:
// the board's clock, ports and window come from analyser_state.
#include "display/board_access.h"

#include "abort_program.h"
#include "analyser_state.h"
#include "display/board_protocol.h"
#include "pc/bios.h"
#include "pc/bus.h"

#include <algorithm>
#include <chrono>
#include <cmath>

// Returns the rate really obtained, because the divisor is a whole number: a clock of 8000000
// gives t = 2000000, and 30000 Hz asked becomes divisor 66 and 30303.03 Hz.
double set_sample_rate(double rate) {
    double t = analyser_state.clock / 4.0; // the timer counts at a quarter of the board clock
    // Truncation comes before the range test, so 65535.9 passes as 65535 and 0.9 is refused as 0.
    // The negated test also refuses NaN.
    double divisor = std::trunc(t / rate);
    // Only 1 to 65535 can be loaded as asked (0 would count as 65536).
    if (!(divisor >= 1.0 && divisor <= 65535.0))
        abort_program("board clock %.0f Hz cannot give %.2f Hz: the timer divisor would be %.0f "
                      "(1 to 65535 possible)",
                      analyser_state.clock, rate, divisor);
    uint16_t d = uint16_t(divisor);
    uint16_t base = analyser_state.iobase;
    uint8_t low = uint8_t(d & 0xFF);
    uint8_t high = uint8_t(d >> 8);
    // The control word goes first, then the low and high bytes through the same port, where only
    // their order tells them apart. Both counters get the same divisor.
    outp(uint16_t(base + board_control_port), timer_counter0_mode2);
    outp(uint16_t(base + board_counter0_port), low);
    outp(uint16_t(base + board_counter0_port), high);
    outp(uint16_t(base + board_control_port), timer_counter2_mode2);
    outp(uint16_t(base + board_counter2_port), low);
    outp(uint16_t(base + board_counter2_port), high);
    return t / d;
}

// The read itself is the strobe and its value is dropped; a write to this port would load counter
// 2 instead.
void board_start() { inp(uint16_t(analyser_state.iobase + board_start_port)); }

void board_stop() { inp(uint16_t(analyser_state.iobase + board_stop_port)); }

uint8_t board_status() { return inp(uint16_t(analyser_state.iobase + board_status_port)); }

void wait_board_ready() {
    double rate = analyser_state.actual_sample_rate;
    // The two-second floor holds down to 1024 Hz; at 512 Hz the bound is 4 seconds. A rate that is
    // not positive skips the division.
    double bound = rate > 0.0 ? std::max(2.0, 4.0 * 512.0 / rate) : 2.0;
    auto start = std::chrono::steady_clock::now();
    while (board_status() != board_ready) {
        std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        if (waited.count() > bound) {
            board_stop();
            abort_program("the board at port %x delivered no spectrum within %.1f seconds "
                          "(no program loaded, wrong port or window)",
                          analyser_state.iobase, bound);
        }
    }
}

void fetch_spectrum() {
    wait_board_ready();
    // The copy sits between stop and start, so the next acquisition begins only once this spectrum
    // has been taken.
    board_stop();
    copy_from_board(result_block_word, analyser_state.membase,
                    reinterpret_cast<uint16_t*>(analyser_state.spectrum), result_words);
    board_start();
}

void copy_from_board(uint16_t index, uint16_t segment, uint16_t* destination, uint16_t count) {
    // index counts words but the far offset counts bytes: word 512 lies at offset 1024. From index
    // 32768 on the offset would wrap.
    far_read_words(make_far(segment, uint16_t(2 * index)), destination, count);
}

void copy_to_board(uint16_t index, uint16_t segment, const uint16_t* source, uint16_t count) {
    far_write_words(make_far(segment, uint16_t(2 * index)), source, count);
}

void swap_bytes(uint16_t* words, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) words[i] = swap_word(words[i]);
}

uint16_t swap_word(uint16_t word) { return uint16_t((word << 8) | (word >> 8)); }

uint32_t read_ticks() { return bios_read_ticks(); }

double elapsed_seconds(uint32_t start, uint32_t end) {
    // From 1573000 to 40 the difference is -1572960, corrected to 80 ticks or about 4.39 seconds.
    // Just one midnight can be made good this way.
    int32_t d = int32_t(end - start);
    if (d < 0) d += 1573040; // midnight has passed: 1800B0h ticks in the BIOS day
    return d * 54.92540954 / 1000.0;
}
