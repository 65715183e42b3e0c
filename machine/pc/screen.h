// What the screen outputs (the window and the snapshots) see of the display adapter.
#pragma once
#include <cstdint>

uint8_t screen_mode();     // the video mode now set: 3, 6 or 10h
bool screen_is_graphics(); // mode 6 or 10h
int screen_width();        // 640 in graphics modes
int screen_height();       // 350 in mode 10h, 200 in mode 6
// The picture as shown, screen_width() x screen_height() pixels, each 0x00RRGGBB.
void screen_picture(uint32_t* rgb);
// Grows whenever what the screen shows may have changed (memory, palette, mode).
uint64_t screen_generation();
// Called by everything that leaves a graphics screen (mode set, console clear): snapshots.
void screen_left();
