// Placeholder until the display adapter lands; the adapter's own files replace this one.
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/screen.h"

void ega_setup() {}
void snapshot_setup() {}
void snapshot_program_end() {}
uint8_t screen_mode() { return 3; }
bool screen_is_graphics() { return false; }
int screen_width() { return 640; }
int screen_height() { return 350; }
void screen_picture(uint32_t*) {}
uint64_t screen_generation() { return 0; }
void screen_left() {}
void bios_set_video_mode(uint8_t) {}
void bios_write_pixel(uint16_t, uint16_t, uint8_t, uint8_t) {}
