// vornal's analyser screen: palette, border, scales, frequency axis, labels, log lookup.
// One header for the screen's pieces; each section names the file that implements it.
#pragma once
#include <cstdint>

// frame.cpp: the whole screen once per display run, and its palette.
void draw_frame();
void set_analyser_palette();

// scales.cpp: the amplitude scale at the left, logarithmic (dB) or linear (words).
void draw_amplitude_scale();
void draw_log_scale();
void draw_lin_scale();

// axis.cpp: the frequency axis, its grid and its upright labels.
void draw_frequency_axis();
int16_t freq_to_x(double f);
void draw_vertical_number(int16_t n, int16_t x, int16_t y, int16_t colour);

// log_tables.cpp: bar heights of the logarithmic display.
extern const uint8_t log_table_low[1024];
extern const uint8_t log_table_high[992];
int16_t log_lookup(int16_t v);

// signature.cpp: the signature bitmap in the corner.
extern const uint8_t signature_bitmap[32];
void draw_signature(int16_t x, int16_t y, int16_t colour);
