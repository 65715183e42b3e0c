// Display memory as the CPU sees it. A000h-AFFFh (mode 10h) is inline in ega_state.h; here
// B800h-BFFFh (modes 3 and 6), plain memory.
#include "pc/ega_state.h"

uint8_t ega_text_read(uint32_t linear) {
    return ega.text_memory[linear & (ega_text_memory_size - 1)];
}

void ega_text_write(uint32_t linear, uint8_t value) {
    uint8_t& byte = ega.text_memory[linear & (ega_text_memory_size - 1)];
    if (byte == value) return;
    byte = value;
    ++ega.generation;
}
