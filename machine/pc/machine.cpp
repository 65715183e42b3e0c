#include "pc/machine.h"

#include "pc/console_input.h"
#include "pc/interrupt_key.h"
#include "pc/terminal_monitor.h"
#include "pc/window.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
const char* program_name = "pc";
bool started = false;

void machine_end() {
    snapshot_program_end();
    terminal_monitor_shutdown();
    window_shutdown();
    keyboard_shutdown();
    board_shutdown();
}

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
} // namespace

void machine_start(const char* name, run_files files) {
    program_name = name;
    if (started) return;
    started = true;
    open_standard_streams();
    run_folder_enter(name, files);
    ega_setup();
    snapshot_setup();
    board_setup();
    keyboard_setup();
    window_setup();
    console_input_setup();
    // Last of the settings: once the terminal is drawn on, the end must leave it in order.
    terminal_monitor_setup();
    std::atexit(machine_end);
}

const char* machine_program_name() { return program_name; }

void machine_poll() {
    interrupt_key_poll();
    window_poll();
    terminal_monitor_poll();
}

void machine_present_now() {
    interrupt_key_poll();
    window_present_now();
    terminal_monitor_present_now();
}

void machine_interrupt() {
    interrupt_key_ending();
    std::fflush(stdout);
    keyboard_shutdown(); // the terminal first: the operator gets it back whatever follows
    terminal_monitor_shutdown();
    board_shutdown();
    window_shutdown();
    _exit(130);
}

void machine_monitor_lost(const char* what) {
    static bool ending = false;
    if (ending) _exit(1); // lost again while ending
    ending = true;
    interrupt_key_ending();
    std::fflush(stdout);
    keyboard_shutdown();
    terminal_monitor_restore(); // the main screen back before the line is said
    std::fprintf(stderr, "%s: %s\n", program_name, what);
    board_shutdown();
    snapshot_program_end();
    _exit(1);
}

void machine_live_display(const char* what) {
    if (window_is_monitor() || terminal_monitor_active() || !isatty(STDERR_FILENO)) return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program_name, what);
}
