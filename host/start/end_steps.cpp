// The end of a run, in one table: what each way out does, in order. The terminal comes back
// first (the operator gets it whatever follows), then the line that says what was lost, then
// the board, and then the files, which are whole whatever the way.
#include "start/end_steps.h"

#include "board/board.h"
#include "console/keys.h"
#include "machine.h"
#include "monitor/record/recorder.h"
#include "monitor/record/snapshot.h"
#include "monitor/record/spectra.h"
#include "monitor/terminal/terminal_monitor.h"
#include "monitor/web/web_server.h"
#include "monitor/window/window.h"
#include "pc/child.h"
#include "run_end/run_end.h"
#include "start/interrupt_key.h"
#include "terminal_modes/terminal.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
void flush_output() { std::fflush(stdout); }

// Safe in a signal handler: one write.
void say_lost() {
    const char* what = run_end_lost_what();
    if (*what == '\0') return;
    char line[256];
    int n = std::snprintf(line, sizeof line, "%s: %s\n", machine_program_name(), what);
    if (n <= 0) return;
    ssize_t ignored = write(STDERR_FILENO, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    (void)ignored;
}

constexpr uint8_t every_way = end_normal | end_interrupt | end_lost | end_in_handler | end_signal;
constexpr uint8_t in_order = end_normal | end_interrupt | end_lost;

const end_step steps[] = {
    {"orderly end bounded", interrupt_key_ending, end_interrupt | end_lost},
    {"child program", child_end_running, every_way},
    {"temporary snapshot", snapshot_remove_temporary, end_in_handler | end_signal},
    {"standard output", flush_output, end_interrupt | end_lost},
    {"terminal modes", terminal_restore, every_way},
    {"terminal monitor", terminal_monitor_shutdown, end_normal | end_interrupt},
    {"terminal monitor's screen", terminal_monitor_restore, end_lost | end_in_handler | end_signal},
    {"what was lost", say_lost, end_lost | end_in_handler},
    {"signal end bounded", interrupt_key_bound_end, end_in_handler},
    {"board", board_shutdown, in_order | end_in_handler},
    {"window", window_shutdown, end_normal | end_interrupt},
    {"page server", web_shutdown, in_order},
    {"recording", recorder_end, in_order},
    {"spectra file", spectra_end, in_order},
    {"last snapshot", snapshot_program_end, end_normal | end_lost},
};
} // namespace

void end_steps_set() { run_end_set_steps(steps, sizeof steps / sizeof steps[0]); }
