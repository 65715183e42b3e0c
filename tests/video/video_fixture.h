// Shared set-up of the video tests: the adapter on the bus in mode 10h, and a clock that the
// test drives, so that retrace waits take no real time.
#pragma once
#include <cstdint>
#include <set>
#include <utility>

#include <gtest/gtest.h>

using pixel_set = std::set<std::pair<int, int>>;

namespace fake_clock {
extern uint64_t now_ns;      // the time a read of the status port sees
extern uint64_t step_ns;     // how far time moves on at each look at the clock
extern uint64_t looks;       // how often the clock was looked at
extern uint64_t sleeps;      // how often the adapter slept
uint64_t now();              // the adapter's look at the clock
void sleep_until(uint64_t t);
void install();              // counts from 0, the clock the adapter's
} // namespace fake_clock

// Every pixel of the mode 10h screen whose colour index is not 0.
pixel_set painted_pixels();

class Video : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Graphics controller and sequencer at rest: Set/Reset 0, Enable Set/Reset 0, Data Rotate 0,
// Read Map Select 0, Bit Mask FFh, Map Mask 0Fh.
::testing::AssertionResult registers_at_rest();
