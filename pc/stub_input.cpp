// Placeholder until the window and keyboard land; their own files replace this one.
#include "pc/keyboard.h"
#include "pc/machine.h"

void keyboard_setup() {}
void keyboard_shutdown() {}
void window_setup() {}
void window_poll() {}
void window_shutdown() {}
bool key_waiting() { return false; }
uint8_t read_key() { return 13; }
