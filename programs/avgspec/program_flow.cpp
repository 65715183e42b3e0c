/*
 * Runs the program as two nested loops: the outer one repeats the start-up dialogue until a
 * reference with signal is recorded, the inner one polls a key, acts on it and makes one averaging
 * pass. key_command changes settings itself but only reports exit, restart and tconst entry, which
 * avgspec_run carries out. F3 and end of input at a question go through end_program, which stops
 * the board before it restores text mode.
 */
#include "program_flow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "answers.h"
#include "averaging.h"
#include "avg_state.h"
#include "board_access.h"
#include "reference.h"
#include "screen_control.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "machine.h"

uint8_t wait_key() { return read_whole_key(); }

uint8_t poll_extended_key() {
    if (!key_waiting()) return 0;
    uint8_t c = read_key();
    if (c != 0) return 0;
    return read_key();
}

bool sample_rate_acceptable(float r) {
    // Written so that a NaN is refused as well.
    return double(r) >= 80.0 && double(r) <= 40000.1;
}

void clamp_tconst() {
    // The stored floor is the 32-bit real just below 0.0001, so a tconst already at the floor
    // passes the second test and is set to the same value again.
    if (double(avg_settings.tconst) > tconst_most) avg_settings.tconst = float(tconst_most);
    if (double(avg_settings.tconst) < tconst_least) avg_settings.tconst = tconst_floor;
}

key_action key_command(uint8_t scan_code) {
    avg_settings_record& s = avg_settings;
    switch (scan_code) {
    case scan_f1:
        // From 0.5, twelve halvings reach about 0.000122; the thirteenth is held at the floor, and
        // doubling from there runs 0.0002, 0.0004 and so on.
        s.tconst = float(double(s.tconst) * 0.5);
        if (double(s.tconst) < tconst_least) s.tconst = tconst_floor;
        return key_action::none;
    case scan_f2:
        s.tconst = float(double(s.tconst) * 2.0);
        if (double(s.tconst) > tconst_most) s.tconst = float(tconst_most);
        return key_action::none;
    case scan_f3:
        return key_action::exit;
    case scan_f4:
        return key_action::restart;
    case scan_f10:
        return key_action::enter_tconst;
    case scan_up:
        // A smaller shift makes the trace taller: an average of 640 stands 20 rows above the zero
        // line at scale 5 and 40 at scale 4.
        if (s.scale > 0) s.scale = int16_t(s.scale - 1);
        return key_action::none;
    case scan_down:
        if (s.scale < scale_limit) s.scale = int16_t(s.scale + 1);
        return key_action::none;
    case scan_pgup:
        s.offset = int16_t(s.offset - offset_step);
        if (s.offset < 0) s.offset = 0;
        return key_action::none;
    case scan_pgdn:
        s.offset = int16_t(s.offset + offset_step);
        if (s.offset > offset_limit) s.offset = offset_limit;
        return key_action::none;
    default:
        // Also reached with 0, when no extended key was read, so the loop can call this on every
        // pass.
        return key_action::none;
    }
}

void end_program(int status) {
    stop_strobe();
    int16_t row = lowest_row_used(); // before the mode set, which homes the cursor
    ansi_text_mode();
    leave_terminal_cursor_below(row);
    std::fflush(stdout);
    std::exit(status);
}

namespace {

// The count questions: asked again after anything but a count from 1 to 32767.
int16_t ask_count(const char* question) {
    for (;;) {
        console_printf("%s", question);
        int32_t n = 0;
        answer a = read_integer_answer(n);
        if (a == answer::end_of_input) end_program(0);
        // The range is tested before narrowing; 40000 would otherwise turn into a negative count.
        if (a == answer::number && n >= 1 && n <= 32767) return int16_t(n);
    }
}

float ask_sample_rate() {
    for (;;) {
        ansi_clear();
        console_printf("Input desired sample rate in Hz ");
        float r = 0.0f;
        answer a = read_real_answer(r);
        if (a == answer::end_of_input) end_program(0);
        if (a == answer::number && sample_rate_acceptable(r)) return r;
    }
}

void enter_tconst(uint8_t scan_code) {
    ansi_clear();
    console_printf("%3d\n", int(scan_code));
    for (;;) {
        console_printf(" tconst currently = %9.7f --- Enter new value: ",
                       double(avg_settings.tconst));
        float t = 0.0f;
        answer a = read_real_answer(t);
        if (a == answer::end_of_input) end_program(0);
        if (a == answer::number) {
            // Stored as typed and clamped after the loop, so 2 becomes 1 and 0 becomes the floor.
            avg_settings.tconst = t;
            break;
        }
    }
    ansi_clear();
    clamp_tconst();
}

// The start-up sequence, from the sample-rate question to the graphics screen of the loop.
// Returns false when the reference held no energy and the sequence must start again.
bool start_up() {
    float r = ask_sample_rate();
    int32_t divisor = timer_divisor(r);
    // The rate that the whole divisor really gives, not the one typed: 40000 gives divisor 156 and
    // about 40064 Hz, while 80 is held at 65535 and gives about 95.4 Hz.
    avg_state.rate = float(double(timer_input_frequency) / divisor);
    console_printf("\nRate = %f ", double(avg_state.rate));
    program_timer(divisor, double(timer_input_frequency), avg_state.rate);
    set_cursor(24, 1);
    console_printf("%7.2f Hz     ", double(avg_state.rate));

    // The reference is summed in place, and after a restart it still holds the old factors, so it
    // must be zeroed before recording.
    std::memset(avg_state.reference, 0, sizeof avg_state.reference);
    std::memset(avg_loop.average, 0, sizeof avg_loop.average);

    board_start_up();

    avg_state.sampl = ask_count("\n How many samples in reference spectrum? ");
    if (!record_reference(avg_state.sampl)) {
        console_printf("\nThe reference spectrum holds no signal: no line rises above zero."
                       "\nConnect the reference signal and start again --- Hit any character");
        wait_key();
        return false;
    }
    console_printf("\nReference spectrum --- Hit any character when ready");
    wait_key();

    ansi_clear();
    set_cursor(1, 1);
    avg_state.sampl = ask_count("\n How many samples for each displayed spectrum? ");
    ansi_graphics_mode();
    // A count of 0 makes the next spectrum overwrite group_sum, so the sums need no clearing here.
    avg_loop.group_count = 0;
    return true;
}

} // namespace

void avgspec_run(const char* program_path) {
    set_loader_program_path(program_path);
    // Outside the loop, so F4 keeps the settings; it must precede start_up, whose questions can
    // lead to end_program and its stop port.
    avg_state_start();
    for (;;) {
        if (!start_up()) continue;
        machine_live_display("the analyser is running; F3 ends it, F4 starts again");
        for (;;) {
            uint8_t key = poll_extended_key();
            key_action action = key_command(key);
            if (action == key_action::exit) end_program(0);
            if (action == key_action::restart) {
                ansi_text_mode();
                break;
            }
            if (action == key_action::enter_tconst) enter_tconst(key);
            // A pass handles the spectrum already held before it fetches another, so the first
            // pass starts with the last one of the reference.
            averaging_pass();
        }
    }
}
