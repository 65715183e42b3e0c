// Placeholder until the DSP board lands; the board's own files replace this one.
#include "pc/bios.h"
#include "pc/child.h"
#include "pc/machine.h"

void board_setup() {}
void board_shutdown() {}
uint32_t bios_read_ticks() { return 0; }
int run_child_program(const char*, char* const[]) { return -1; }
