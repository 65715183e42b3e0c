// The start of a run on this host: the host attached to the machine, every setting read, the
// devices on the bus, and the orderly ends of the run.
#include "start/start.h"

#include "start/end_steps.h"
#include "run_end/run_end.h"

#include "board/board.h"
#include "clock/clock.h"
#include "console/console_input.h"
#include "console/keys.h"
#include "input/input.h"
#include "start/interrupt_key.h"
#include "monitor/record/recorder.h"
#include "monitor/record/snapshot.h"
#include "monitor/record/readings.h"
#include "monitor/record/spectra.h"
#include "monitor/terminal/terminal_monitor.h"
#include "monitor/web/web_server.h"
#include "monitor/window/window.h"
#include "monitor/window/window_message.h"
#include "start/run_folder.h"
#include "machine.h"
#include "machine_hooks.h"
#include "pc/child.h"
#include "pc/ega_state.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
bool started = false;

void machine_end() { run_end_run(end_normal); }

// A program started with standard input, output or error closed would otherwise find the
// next file it opens (board.def, the board's shared memory) in that place: the answers read
// from it, the prompts written into it. Such a stream reads as ended and swallows what it gets.
void open_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void poll_monitors() {
    interrupt_key_poll();
    window_poll();
    terminal_monitor_poll();
    web_poll();
    recorder_poll();
}

void present_monitors_now() {
    interrupt_key_poll();
    window_present_now();
    terminal_monitor_present_now();
    web_present_now();
}

void tell_live_display(const char* what) {
    if (window_is_monitor() || terminal_monitor_active() || web_serving() ||
        !isatty(STDERR_FILENO))
        return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", machine_program_name(), what);
}

// With the terminal as the monitor, standard output carries the drawing of the screen.
void write_console(const char* bytes, size_t length) {
    if (!terminal_monitor_active()) std::fwrite(bytes, 1, length, stdout);
}

void pace_this_thread() { host_pace_thread(); }

void screen_left() {
    recorder_screen_left();
    snapshot_screen_left();
}

// A start that fails where the user types into the window and sees no terminal: the message
// is shown in a window too, until it is read.
void show_setting_error(const char* message) {
    if (!console_input_meant_for_window()) return;
    std::string title = std::string(machine_program_name()) + " cannot start";
    window_message_show(title.c_str(), message);
}

void block_done(const uint16_t* words, double board_time_s, double rate) {
    // The blocks after a file played once has ended (the one that a stop strobe finishes)
    // are past its end: neither its recording's time nor its spectra.
    if (input_played_out()) return;
    recorder_block_done(board_time_s, rate);
    spectra_block(words, board_time_s, rate);
    readings_block(words, rate);
    web_block(words, board_time_s, rate);
    input_block_done(board_time_s);
}
} // namespace

void host_attach() {
    machine_host = {
        .poll = poll_monitors,
        .present_now = present_monitors_now,
        .screen_left = screen_left,
        .live_display = tell_live_display,
        .keys_test = keys_on_test,
        .keys_wait = keys_on_wait,
        .console_output = write_console,
        .console_read_line = console_input_read_line,
        .clock_ns = host_clock_ns,
        .sleep_until_ns = host_sleep_until_ns,
        .pace_thread = pace_this_thread,
        .block_done = block_done,
        .interrupt = run_end_interrupted,
    };
    end_steps_set();
    input_attach();
    machine_setting_error_shown = show_setting_error;
}

void machine_start(const char* name, run_files files) {
    machine_set_program_name(name);
    if (started) return;
    started = true;
    open_standard_streams();
    recorder_note_start_folder();
    run_folder_enter(name, files);
    host_attach();
    ega_setup();
    snapshot_setup();
    board_power_on(std::getenv("DSPBOARD"), std::getenv("DSPBOARD_INPUT"),
                   std::getenv("DSPBOARD_PACE"));
    keys_setup();
    interrupt_key_setup();
    window_setup();
    web_setup();
    console_input_setup();
    recorder_setup();
    spectra_setup();
    // A child's blocks and screens are its parent's to record.
    child_set_variable("PC_RECORD", "");
    child_set_variable("DSPBOARD_SPECTRA", "");
    child_set_variable("PC_SERVE", ""); // the page is the parent's, on its port
    // Last of the settings: once the terminal is drawn on, the end must leave it in order.
    terminal_monitor_setup();
    // A child has no monitor of its own: with the terminal drawn by the parent, the child
    // must not draw on it too.
    if (terminal_monitor_active()) child_set_variable("PC_DISPLAY", "none");
    std::atexit(machine_end);
}
