// The BIOS services the programs call.
#pragma once
#include <cstdint>

// INT 10h, AH=00h: set video mode 3, 6 or 10h; any other mode ends the program with a message.
void bios_set_video_mode(uint8_t mode);
// INT 10h, AH=02h: set the cursor of a display page (row 0 at the top).
void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column);
// INT 10h, AH=0Ch: write a graphics pixel.
void bios_write_pixel(uint16_t column, uint16_t row, uint8_t colour, uint8_t page);
// INT 10h, AH=0Eh: teletype output at the cursor.
void bios_teletype(uint8_t character);
// INT 1Ah, AH=00h: ticks since local midnight, 1573040 a day.
uint32_t bios_read_ticks();
