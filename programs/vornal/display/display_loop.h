// vornal's live mode (display_loop.cpp): passes of fetch, bars and readouts until a key is
// pressed.
#pragma once
#include <cstdint>

// The run and one pass of it.
void run_display();
void display_pass();

// The bars, kept incrementally in plane 0.
void update_bars(const int16_t* values, int16_t* heights, int16_t shift, int16_t x0,
                 int16_t base_y, int16_t step, int16_t count);
void draw_bar_run(int16_t x, int16_t y, int16_t length);
void erase_bar_run(int16_t x, int16_t y, int16_t length);

// The peak readout: prints the largest word, returns the frequency of its line.
double show_peak(const int16_t* values, int16_t count);
