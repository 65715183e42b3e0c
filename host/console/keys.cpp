// The key sources in the order a keyboard test asks them: what has arrived at the window and
// the terminal first, then the key script, which counts the tests that found nothing.
#include "console/keys.h"

#include "console/key_script.h"
#include "input/input.h"
#include "terminal_modes/terminal.h"
#include "monitor/record/monitor_keys.h"
#include "run_end/run_end.h"
#include "monitor/web/web_server.h"
#include "monitor/window/window.h"
#include "machine.h"
#include "pc/key_codes.h"
#include "pc/keyboard.h"

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <ctime>

namespace {
constexpr int wait_slice_ms = 10;

bool any_source() {
    return !key_script_used_up() || terminal_is_source() || window_shown() || web_serving();
}

// A wait that nothing can ever end: the run ends instead of hanging.
[[noreturn]] void no_key_can_arrive() {
    // The terminal the keys came from has hung up: the console is lost, as a monitor can be.
    if (terminal_hung_up()) run_end_monitor_lost("the terminal that the keys are typed on hung up");
    std::fflush(stdout);
    std::fprintf(stderr, "%s: no key can arrive: %s, standard input is not a terminal and "
                 "no window is shown\n", machine_program_name(),
                 key_script.steps.empty() ? "PC_KEYS holds no keys"
                                          : "the keys of PC_KEYS are used up");
    std::exit(3);
}

void push_terminal_key(int key) {
    if (key == terminal_f11) monitor_key_snapshot();
    if (key == terminal_f12) monitor_key_record();
    if (key >= 0) keyboard_push(uint16_t(key));
}

// A sound file played once has ended (DSPBOARD_ONCE): the display ends as if a key were
// pressed, once. The key is F3, which ends avgspec's display and the program; vornal's
// display ends at any key. The answers count as ended from then on (console_input.cpp), so
// the next question ends either program.
bool pressed_at_played_out = false;

void press_at_played_out() {
    bool& pressed = pressed_at_played_out;
    if (pressed || !input_played_out()) return;
    pressed = true;
    keyboard_push(function_key(3, false, false, false));
}

// A poll point that begins with the window's events, so that the poll finds them taken and
// each event is read once.
void poll_with_events() {
    window_take_events();
    machine_poll();
}

// Keys that have arrived at the window or the terminal, in that order.
void take_typed_keys() {
    poll_with_events();
    press_at_played_out();
    if (keyboard_buffered() == 0) push_terminal_key(terminal_test_key());
}

void wait_a_slice() {
    if (terminal_is_source()) {
        push_terminal_key(terminal_wait_key(wait_slice_ms));
        return;
    }
    struct timespec slice = {0, wait_slice_ms * 1000000L};
    nanosleep(&slice, nullptr);
}
} // namespace

void keys_setup() {
    keyboard_reset();
    key_script_setup();
    terminal_setup();
}

void keys_on_test() {
    take_typed_keys();
    if (keyboard_buffered() > 0) return;
    int key = key_script_test();
    if (key >= 0) {
        keyboard_push(uint16_t(key));
        return;
    }
    // A file played once ends the display by itself, however long it plays.
    bool end_to_come = file_played_once && !pressed_at_played_out;
    if (!any_source() && !end_to_come) no_key_can_arrive();
}

void keys_on_wait() {
    take_typed_keys();
    if (keyboard_buffered() == 0) {
        int key = key_script_take();
        if (key >= 0) keyboard_push(uint16_t(key));
    }
    if (keyboard_buffered() > 0) return;
    std::fflush(stdout); // the operator sees what the program asks before it waits
    terminal_wait_begin();
    while (keyboard_buffered() == 0) {
        if (!terminal_is_source() && !window_shown() && !web_serving()) {
            terminal_wait_end();
            no_key_can_arrive();
        }
        wait_a_slice();
        poll_with_events();
    }
    terminal_wait_end();
}

int keys_typed(int wait_ms, bool from_terminal) {
    from_terminal = from_terminal && terminal_is_source();
    auto take = [from_terminal] {
        poll_with_events();
        if (keyboard_buffered() == 0 && from_terminal) push_terminal_key(terminal_test_key());
    };
    take();
    if (keyboard_buffered() == 0) {
        if (!from_terminal && !window_shown() && !web_serving()) no_key_can_arrive();
        struct pollfd p[3];
        nfds_t count = 0;
        if (from_terminal) p[count++] = {0, POLLIN, 0};
        if (window_connection() >= 0) p[count++] = {window_connection(), POLLIN, 0};
        if (web_wake_fd() >= 0) p[count++] = {web_wake_fd(), POLLIN, 0};
        poll(p, count, wait_ms);
        take();
    }
    return keyboard_take();
}
