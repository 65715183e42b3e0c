// Placeholder until the console model lands; its own files replace this one.
#include "pc/bios.h"

void bios_set_cursor(uint8_t, uint8_t, uint8_t) {}
void bios_teletype(uint8_t) {}
