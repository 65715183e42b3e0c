/*
 * Runs the adapter on a simulated clock: each look moves time on by a step and a sleep jumps
 * straight to its target, so waits end without real delay. The fixture installs that clock before
 * it assembles the machine and detaches it afterwards, while two helpers read back pixels and
 * registers for the tests to compare.
 */
#include "video_fixture.h"

#include "vornal/ega/ega_hw.h"
#include "machine_parts.h"
#include "pc/ega.h"

namespace fake_clock {
uint64_t now_ns = 0;
uint64_t step_ns = 1000;
uint64_t looks = 0;
uint64_t sleeps = 0;
uint64_t now() {
    ++looks;
    now_ns += step_ns;
    return now_ns;
}
void sleep_until(uint64_t t) {
    ++sleeps;
    // A target already passed leaves the time alone, so a sleep cannot turn the clock back.
    if (t > now_ns) now_ns = t;
}
void install() {
    now_ns = 0;
    step_ns = 1000;
    looks = 0;
    sleeps = 0;
    ega_use_clock(now, sleep_until);
}
} // namespace fake_clock

pixel_set painted_pixels() {
    pixel_set s;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            if (ega_pixel(x, y) != 0) s.insert({x, y});
    return s;
}

void Video::SetUp() {
    fake_clock::install();
    assemble_machine({.video_mode = 0x10,
                      .clock_now = fake_clock::now,
                      .clock_sleep_until = fake_clock::sleep_until});
}

void Video::TearDown() { ega_use_clock(nullptr, nullptr); }

::testing::AssertionResult registers_at_rest() {
    const int gc[][2] = {{ega_gc_set_reset, 0},       {ega_gc_enable_set_reset, 0},
                         {ega_gc_data_rotate, 0},     {ega_gc_read_map_select, 0},
                         {ega_gc_bit_mask, 0xFF}};
    // The first register that differs ends the check, so a failure names just that one.
    for (auto [index, value] : gc)
        if (ega_graphics_reg(index) != value)
            return ::testing::AssertionFailure()
                   << "graphics register " << index << " is " << int(ega_graphics_reg(index));
    if (ega_sequencer_reg(ega_seq_map_mask) != 0x0F)
        return ::testing::AssertionFailure()
               << "Map Mask is " << int(ega_sequencer_reg(ega_seq_map_mask));
    return ::testing::AssertionSuccess();
}
