// What the screen outputs (the window, the terminal monitor and the snapshots) see of the
// display adapter.
#pragma once
#include <cstdint>

uint8_t screen_mode();     // the video mode now set: 3, 6 or 10h
bool screen_is_graphics(); // mode 6 or 10h
int screen_width();        // 640 in every mode
int screen_height();       // 350 in modes 10h and 3 (25 rows of 14 lines), 200 in mode 6
// The picture as shown now, screen_width() x screen_height() pixels, each 0x00RRGGBB.
void screen_picture(uint32_t* rgb);
// The same at a given blink phase (see screen_blink_phase).
void screen_picture_at(uint32_t* rgb, int blink_phase);
// Grows whenever what the screen shows may have changed (memory, palette, mode, cursor);
// the blinking of the text screen is not counted here but in screen_blink_phase.
uint64_t screen_generation();
// Grows with every mode set, the same mode set again included.
uint64_t screen_mode_sets();

// ---- The text screen of mode 3: 80 x 25 cells of 8 x 14 pixels.
constexpr int screen_text_columns = 80;
constexpr int screen_text_rows = 25;
constexpr int screen_cell_width = 8;
constexpr int screen_cell_height = 14;
// A cell: its character in the low byte, its attribute in the high byte (bits 0-3 the
// foreground colour, 4-6 the background, 7 blinking); 0 outside the screen.
uint16_t screen_text_cell(int row, int column);
// The foreground and background RGB of an attribute, blinking left out.
uint32_t screen_attribute_foreground(uint8_t attribute);
uint32_t screen_attribute_background(uint8_t attribute);
// Where the BIOS cursor is shown: false in graphics modes and when it lies off the screen.
bool screen_cursor(int& row, int& column);
// The blinking of the text screen now, from the adapter's 60 Hz frame: bit 0 set while the
// cursor is off (8 frames on, 8 off), bit 1 set while blinking characters are off (16 and 16).
// Always 0 in graphics modes.
int screen_blink_phase();
// Milliseconds (rounded up) until the blink phase next changes; at most limit_ms, and
// limit_ms in graphics modes.
int screen_blink_wait_ms(int limit_ms);

// The BIOS sets the cursor of the adapter (CRT controller Cursor Location).
void screen_set_cursor(uint8_t row, uint8_t column);
