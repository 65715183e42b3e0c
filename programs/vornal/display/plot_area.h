// The plot area of vornal's analyser screen: one bar per line of the spectrum, a fixed step
// apart, all standing on one baseline. The bars, the amplitude scale and the frequency axis
// place themselves by these, so that they always meet.
#pragma once
#include <cstdint>

constexpr int16_t plot_bars = 256;    // one per line of the result block
constexpr int16_t plot_bar_step = 2;  // columns from one bar to the next
constexpr int16_t plot_left = 64;     // the column of bar 0: 0 Hz
constexpr int16_t plot_right = int16_t(plot_left + plot_bar_step * plot_bars); // half the rate
constexpr int16_t plot_baseline = 300; // the row every bar stands on
constexpr int16_t plot_height = 256;   // rows above it that a full-scale word would fill
constexpr int16_t plot_top = int16_t(plot_baseline - plot_height); // the scales' top line
