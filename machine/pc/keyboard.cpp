// The console keyboard: a 15-key buffer that the host's key sources fill.
#include "pc/keyboard.h"

#include "machine.h"
#include "machine_hooks.h"
#include "pc/key_codes.h"

namespace {
constexpr int buffer_size = 15;
struct keyboard_record {
    uint16_t buffer[buffer_size];
    int first = 0;
    int count = 0;
    int second_byte = -1; // the scan code still to read after an extended key's 0
};
keyboard_record keyboard;

uint16_t take_whole() {
    uint16_t key = keyboard.buffer[keyboard.first];
    keyboard.first = (keyboard.first + 1) % buffer_size;
    --keyboard.count;
    return key;
}

uint8_t take_from_buffer() {
    uint16_t key = take_whole();
    if (key & key_extended) {
        keyboard.second_byte = key & 0xFF;
        return 0;
    }
    return uint8_t(key);
}
} // namespace

void keyboard_push(uint16_t key) {
    if (key == key_interrupt) machine_interrupt();
    if (keyboard.count == buffer_size) return;
    keyboard.buffer[(keyboard.first + keyboard.count) % buffer_size] = key;
    ++keyboard.count;
}

int keyboard_buffered() { return keyboard.count; }

int keyboard_take() { return keyboard.count > 0 ? take_whole() : -1; }

void keyboard_reset() { keyboard = keyboard_record{}; }

bool key_waiting() {
    if (keyboard.second_byte >= 0) return true;
    machine_host.keys_test(); // a poll point
    return keyboard.count > 0;
}

uint8_t read_key() {
    if (keyboard.second_byte >= 0) {
        uint8_t scan = uint8_t(keyboard.second_byte);
        keyboard.second_byte = -1;
        return scan;
    }
    machine_host.keys_wait(); // a poll point, and a wait when the buffer is empty
    while (keyboard.count == 0) machine_host.keys_wait();
    return take_from_buffer();
}

uint8_t read_whole_key() {
    uint8_t c = read_key();
    if (c == 0 && keyboard.second_byte >= 0) keyboard.second_byte = -1; // an extended key's scan code
    return c;
}
