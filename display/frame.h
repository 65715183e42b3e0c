// vornal's analyser screen: palette, border, scales, frequency axis, labels, log lookup.
#pragma once
#include <cstdint>

extern const uint8_t log_table_low[1024];
extern const uint8_t log_table_high[992];
extern const uint8_t signature_bitmap[32];

void draw_frame();
void set_analyser_palette();
void draw_amplitude_scale();
void draw_log_scale();
void draw_lin_scale();
void draw_frequency_axis();
int16_t freq_to_x(double f);
void draw_vertical_number(int16_t n, int16_t x, int16_t y, int16_t colour);
int16_t log_lookup(int16_t v);
void draw_signature(int16_t x, int16_t y, int16_t colour);
