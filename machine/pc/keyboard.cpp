// The console keyboard: a 15-key buffer fed by the window, the terminal and the key script.
#include "pc/keyboard.h"

#include "pc/interrupt_key.h"
#include "pc/key_codes.h"
#include "pc/key_script.h"
#include "pc/machine.h"
#include "pc/terminal.h"
#include "pc/window.h"

#include <cstdio>
#include <poll.h>
#include <cstdlib>
#include <ctime>

namespace {
constexpr int buffer_size = 15;
uint16_t buffer[buffer_size];
int buffer_first = 0;
int buffer_count = 0;
int second_byte = -1; // the scan code still to read after an extended key's 0
constexpr int wait_slice_ms = 10;

bool any_source() {
    return !key_script_used_up() || terminal_is_source() || window_shown();
}

// A wait that nothing can ever end: the run ends instead of hanging.
[[noreturn]] void no_key_can_arrive() {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: no key can arrive: %s, standard input is not a terminal and "
                 "no window is shown\n", machine_program_name(),
                 key_script.steps.empty() ? "PC_KEYS holds no keys"
                                          : "the keys of PC_KEYS are used up");
    std::exit(3);
}

// Keys that have arrived at the window or the terminal, in that order.
void take_typed_keys() {
    window_take_keys();
    if (buffer_count == 0) {
        int key = terminal_test_key();
        if (key >= 0) key_arrived(uint16_t(key));
    }
}

uint8_t take_from_buffer() {
    uint16_t key = buffer[buffer_first];
    buffer_first = (buffer_first + 1) % buffer_size;
    --buffer_count;
    if (key & key_extended) {
        second_byte = key & 0xFF;
        return 0;
    }
    return uint8_t(key);
}

void wait_a_slice() {
    if (terminal_is_source()) {
        int key = terminal_wait_key(wait_slice_ms);
        if (key >= 0) key_arrived(uint16_t(key));
        return;
    }
    struct timespec slice = {0, wait_slice_ms * 1000000L};
    nanosleep(&slice, nullptr);
}
} // namespace

void key_arrived(uint16_t key) {
    if (key == key_interrupt) machine_interrupt();
    if (buffer_count == buffer_size) return;
    buffer[(buffer_first + buffer_count) % buffer_size] = key;
    ++buffer_count;
}

void keyboard_setup() {
    buffer_first = buffer_count = 0;
    second_byte = -1;
    key_script_setup();
    terminal_setup();
    interrupt_key_setup();
}

void keyboard_shutdown() { terminal_restore(); }

void keyboard_line_input() {
    // The run before the question has ended: what the board's live input missed in it is said.
    board_report();
    terminal_restore();
    machine_present_now();
}

bool key_waiting() {
    if (second_byte >= 0) return true;
    machine_poll();
    if (buffer_count == 0) take_typed_keys();
    if (buffer_count > 0) return true;
    int key = key_script_test();
    if (key >= 0) {
        key_arrived(uint16_t(key));
        return true;
    }
    if (!any_source()) no_key_can_arrive();
    return false;
}

uint8_t read_key() {
    if (second_byte >= 0) {
        uint8_t scan = uint8_t(second_byte);
        second_byte = -1;
        return scan;
    }
    machine_poll();
    if (buffer_count == 0) take_typed_keys();
    if (buffer_count == 0) {
        int key = key_script_take();
        if (key >= 0) key_arrived(uint16_t(key));
    }
    if (buffer_count == 0) {
        std::fflush(stdout); // the operator sees what the program asks before it waits
        terminal_wait_begin();
        while (buffer_count == 0) {
            if (!terminal_is_source() && !window_shown()) {
                terminal_wait_end();
                no_key_can_arrive();
            }
            wait_a_slice();
            machine_poll();
            window_take_keys();
        }
        terminal_wait_end();
    }
    return take_from_buffer();
}

int keyboard_typed_key(int wait_ms, bool from_terminal) {
    from_terminal = from_terminal && terminal_is_source();
    auto take = [from_terminal] {
        machine_poll();
        window_take_keys();
        if (buffer_count == 0 && from_terminal) {
            int key = terminal_test_key();
            if (key >= 0) key_arrived(uint16_t(key));
        }
    };
    take();
    if (buffer_count == 0) {
        if (!from_terminal && !window_shown()) no_key_can_arrive();
        struct pollfd p[2];
        nfds_t count = 0;
        if (from_terminal) p[count++] = {0, POLLIN, 0};
        if (window_connection() >= 0) p[count++] = {window_connection(), POLLIN, 0};
        poll(p, count, wait_ms);
        take();
    }
    if (buffer_count == 0) return -1;
    uint16_t key = buffer[buffer_first];
    buffer_first = (buffer_first + 1) % buffer_size;
    --buffer_count;
    return key;
}

uint8_t read_whole_key() {
    uint8_t c = read_key();
    if (c == 0 && second_byte >= 0) second_byte = -1; // the scan code of an extended key
    return c;
}
