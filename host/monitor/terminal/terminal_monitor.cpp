// The terminal as the PC's monitor.
//
// Everything is drawn on the alternate screen with automatic wrapping off, so that nothing
// written ever scrolls the terminal or lands outside it. The drawing runs on a thread of its
// own beside the machine: a poll point only copies the screen as it stands and hands the copy
// over when the drawer is free, so that a slow terminal (a slow link, a busy terminal
// program) costs frames, never the machine's pace. The newest screen wins: while a frame is
// still on its way the screen is not copied again. The drawer's output is non-blocking, so
// that the ways out (a signal, the end, a stop) always find the terminal free of it within
// one write call.
//
// What the terminal shows is kept as a grid of cells; each frame works out the grid it should
// show and writes only the cells that differ. Pictures in kitty or sixel form go out in tiles,
// those whose pixels changed.
//
// This file holds the session: the setting, the way in and the ways out (the end, a signal, a
// job-control stop), standard error kept aside meanwhile, and the poll points that hand the
// screen to the drawer (terminal_drawer.cpp).
#include "monitor/terminal/terminal_monitor.h"

#include "clock/clock.h"
#include "clock/write_all.h"
#include "machine.h"
#include "monitor/record/readings.h"
#include "monitor/terminal/terminal_drawer.h"
#include "monitor/terminal/terminal_monitor_state.h"
#include "monitor/terminal/terminal_picture.h"
#include "monitor/record/recorder.h"
#include "monitor/window/window.h"
#include "pc/console.h"
#include "pc/cp437.h"
#include "pc/screen.h"
#include "run_end/run_end.h"
#include "terminal_modes/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr int quiet_wait_ms = 100; // the longest a way out waits for a write under way

// Written on the way in and out; the way out also from signal handlers. The way out first
// cancels whatever escape sequence or picture a frame broken off left open (CAN, then ST).
constexpr char enter_plain[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
constexpr char leave_plain[] = "\x18\x1b\\\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
char enter_sequence[512];
char leave_sequence[128];
size_t enter_length = 0, leave_length = 0;

// What signal handlers may look at.
volatile sig_atomic_t active = 0;      // the terminal is the monitor, alternate screen in use
int saved_stderr = -1;   // standard error as it was, while the capture stands in for it
int captured_stderr = -1; // what went to standard error while the screen was drawn

// The coarse clock serves frames 33 ms apart and costs less at every poll point.
uint64_t now_ns() { return uint64_t(host_coarse_clock_ns()); }

void on_resize(int) { terminal_flags.resized.store(1); }

// Without 24-bit colour the terminal's 16 colours are set to the adapter's for the run (and
// put back at the end), so that the screen does not follow the user's colour theme. The
// Linux console has a sequence of its own for it.
void palette_sequences(bool set_palette) {
    std::string enter = enter_plain, leave = leave_plain;
    if (set_palette) {
        const char* term = std::getenv("TERM");
        bool linux_console = term && std::strncmp(term, "linux", 5) == 0;
        std::string set = linux_console ? "" : "\x1b]4";
        for (int i = 0; i < 16; ++i) {
            int level = i < 8 ? 0xAA : 0xFF, base = i < 8 ? 0 : 0x55;
            int r = (i & 1) ? level : base, g = (i & 2) ? level : base, b = (i & 4) ? level : base;
            if (i == 3) g = 0x55; // the adapter's brown
            char entry[40];
            if (linux_console)
                std::snprintf(entry, sizeof entry, "\x1b]P%X%02x%02x%02x", i, r, g, b);
            else
                std::snprintf(entry, sizeof entry, ";%d;rgb:%02x/%02x/%02x", i, r, g, b);
            set += entry;
        }
        if (!linux_console) set += "\x1b\\";
        enter += set;
        leave = (linux_console ? "\x1b]R" : "\x1b]104\x1b\\") + leave;
    }
    enter_length = std::min(enter.size(), sizeof enter_sequence);
    std::memcpy(enter_sequence, enter.data(), enter_length);
    leave_length = std::min(leave.size(), sizeof leave_sequence);
    std::memcpy(leave_sequence, leave.data(), leave_length);
}

// Standard error shares the terminal: what is written there while the alternate screen is up
// would vanish with it, so it is kept and written out after the screen is left.
void capture_stderr() {
    if (!terminal_same_device(STDERR_FILENO, output_fd)) return;
    int capture = memfd_create("standard-error", MFD_CLOEXEC);
    if (capture < 0) return;
    int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || dup2(capture, STDERR_FILENO) < 0) {
        close(capture);
        if (saved >= 0) close(saved);
        return;
    }
    saved_stderr = saved;
    captured_stderr = capture;
}

// Async-signal-safe: standard error back in its place and what it got meanwhile written out.
void release_stderr() {
    if (saved_stderr < 0) return;
    dup2(saved_stderr, STDERR_FILENO);
    if (lseek(captured_stderr, 0, SEEK_SET) == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(captured_stderr, buffer, sizeof buffer)) > 0)
            if (!write_all(STDERR_FILENO, buffer, size_t(n))) break;
    }
    close(captured_stderr);
    close(saved_stderr);
    saved_stderr = captured_stderr = -1;
}

// Async-signal-safe: the drawer writes no more, and the write it may be inside has returned
// (it cannot block), or a tenth of a second has passed.
void quiet_drawer() {
    terminal_flags.entered.store(0);
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (terminal_flags.writing.load()) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >
            quiet_wait_ms)
            break;
    }
}

void enter_screen() {
    write_all(output_fd, enter_sequence, enter_length);
    terminal_flags.entries.fetch_add(1);
    terminal_flags.entered.store(1);
}

// Async-signal-safe.
void leave_screen() {
    if (!terminal_flags.entered.load()) return;
    quiet_drawer();
    write_all(output_fd, leave_sequence, leave_length);
}

// ---- The screen copied at a poll point ----

// On the machine's thread: what the drawer needs, and nothing that it would have to ask the
// machine for later.
void copy_screen(screen_copy& copy) {
    copy.recording = !recorder_recording_path().empty();
    copy.mode = screen_mode();
    copy.graphics = screen_is_graphics();
    copy.width = screen_width();
    copy.height = screen_height();
    if (copy.graphics) {
        copy.picture.resize(size_t(copy.width) * size_t(copy.height));
        screen_picture(copy.picture.data());
        copy.readings = readings_line();
        copy.text.clear();
        copy.cursor_shown = false;
        copy.console_text.clear();
        if (copy.mode == 6) {
            copy.console_text.resize(size_t(screen_text_rows) * screen_text_columns);
            for (int r = 0; r < screen_text_rows; ++r)
                for (int c = 0; c < screen_text_columns; ++c)
                    copy.console_text[size_t(r) * screen_text_columns + size_t(c)] =
                        int16_t(console_graphics_character(r, c));
        }
    } else {
        copy.picture.clear();
        copy.console_text.clear();
        copy.text.resize(size_t(screen_text_rows) * screen_text_columns);
        for (int r = 0; r < screen_text_rows; ++r)
            for (int c = 0; c < screen_text_columns; ++c) {
                uint16_t cell = screen_text_cell(r, c);
                uint8_t attribute = uint8_t(cell >> 8);
                copy.text[size_t(r) * screen_text_columns + size_t(c)] = {
                    cp437_unicode[cell & 0xFF], screen_attribute_foreground(attribute),
                    screen_attribute_background(attribute)};
            }
        copy.cursor_shown = screen_cursor(copy.cursor_row, copy.cursor_column);
    }
}

// A write that fails with EIO on a terminal (or a hang-up that poll reports) is its hang-up
// seen before the signal is: said as the signal says it, whichever comes first.
void lost_terminal() {
    bool hung_up = terminal_flags.drawer_lost_error.load() == EIO;
    terminal_monitor_restore();
    active = 0;
    run_end_monitor_lost(hung_up ? "the terminal that showed the screen hung up"
                                 : "the terminal that showed the screen can no longer be written");
}

// On the machine's thread: the screen differs from the one last handed over.
bool changed() {
    if (!handover.handed_once || terminal_flags.resized.load() ||
        terminal_flags.redraw_after_stop.load())
        return true;
    if (handover.recording_handed != !recorder_recording_path().empty()) return true;
    // The generation counts the cursor's moves too.
    return screen_mode() != handover.mode_handed ||
           screen_generation() != handover.generation_handed;
}

// On the machine's thread: the screen copied and handed to the drawer, if it is free.
void hand_over() {
    if (terminal_flags.drawer_lost.load()) lost_terminal();
    if (!terminal_flags.drawer_idle.load() || !changed()) return;
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        copy_screen(handover.copy);
        handover.mode_handed = handover.copy.mode;
        handover.recording_handed = handover.copy.recording;
        handover.fresh = true;
        terminal_flags.drawer_idle.store(0);
    }
    handover.wake.notify_one();
    handover.handed_once = true;
    handover.generation_handed = screen_generation();
}

[[noreturn]] void setting_unusable(const char* why) {
    machine_setting_error("PC_DISPLAY", "terminal: %s", why);
}
} // namespace

void terminal_monitor_setup() {
    terminal_graphics_setting();
    if (active) return;
    const char* display = std::getenv("PC_DISPLAY");
    const char* term = std::getenv("TERM");
    bool dumb = term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
    if (display && std::strcmp(display, "terminal") == 0) {
        if (!isatty(output_fd)) setting_unusable("standard output is not a terminal");
        if (dumb) setting_unusable("TERM names no terminal that can show the screen");
    } else if (display == nullptr || std::strcmp(display, "auto") == 0) {
        if (window_is_monitor() || !isatty(output_fd) || dumb) return;
    } else {
        return;
    }

    std::fflush(stdout);
    drawer.shown = {};
    drawer.wanted = {};
    drawer.picture_cells = {};
    drawer.whole = true;
    drawer.mode_drawn = 0xFF;
    drawer.pen = {};
    drawer.cursor_visible = true;
    drawer.form = terminal_graphics_form();
    drawer.truecolor = terminal_truecolor();
    drawer.fill = terminal_fill();
    picture_set_symbols(terminal_symbols_set());
    read_terminal_size();
    palette_sequences(!drawer.truecolor);
    open_draw_fd();
    console_set_terminal_cursor(false); // the drawing places the cursor
    struct sigaction action = {};
    action.sa_handler = on_resize;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
    capture_stderr();
    active = 1;
    handover.handed_once = false;
    terminal_flags.next_frame.store(0);
    enter_screen();
    start_drawer();
}

bool terminal_monitor_active() { return active; }

void terminal_monitor_poll() {
    if (!active || !terminal_flags.entered.load()) return;
    if (now_ns() < terminal_flags.next_frame.load()) return;
    hand_over();
}

void terminal_monitor_present_now() {
    if (!active || !terminal_flags.entered.load()) return;
    // Before a wait for an answer: the screen that asks is on the terminal before the wait,
    // unless the terminal takes longer than a fifth of a second for it (a slow link), when
    // the wait's own poll points hand it over.
    constexpr uint64_t longest_ns = 200000000ull;
    uint64_t deadline = uint64_t(host_clock_ns()) + longest_ns;
    auto wait_for_drawer = [deadline] {
        while (!terminal_flags.drawer_idle.load() && !terminal_flags.drawer_lost.load() &&
               uint64_t(host_clock_ns()) < deadline) {
            struct timespec pause = {0, 2000000};
            nanosleep(&pause, nullptr);
        }
    };
    wait_for_drawer(); // the frame before
    hand_over();
    wait_for_drawer(); // this one
}

int terminal_monitor_wait_ms() {
    if (!active || !terminal_flags.entered.load()) return -1;
    if (terminal_flags.drawer_lost.load()) return 0;
    // Bounded, so that a terminal lost meanwhile is noticed by a wait too.
    constexpr int longest_ms = 250;
    if (!changed()) return longest_ms;
    // The frame before is still on its way.
    if (!terminal_flags.drawer_idle.load()) return write_wait_ms;
    uint64_t now = now_ns(), due = terminal_flags.next_frame.load();
    return now >= due ? 1 : std::min(longest_ms, int((due - now) / 1000000ull) + 1);
}

void terminal_monitor_shutdown() {
    if (!active) return;
    std::fflush(stdout);
    stop_drawer();
    leave_screen();
    terminal_flags.entered.store(0);
    active = 0;
    if (drawer.draw_fd_own) close(drawer.draw_fd);
    drawer.draw_fd = -1;
    drawer.draw_fd_own = false;
    release_stderr();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGWINCH, &action, nullptr);
}

void terminal_monitor_restore() {
    if (!active) return;
    if (terminal_flags.entered.load()) {
        quiet_drawer();
        write_all(output_fd, leave_sequence, leave_length);
    }
    release_stderr();
}

void terminal_monitor_before_stop() {
    if (!active || !terminal_flags.entered.load()) return;
    quiet_drawer();
    write_all(output_fd, leave_sequence, leave_length);
}

void terminal_monitor_after_stop() {
    if (!active || terminal_flags.entered.load()) return;
    write_all(output_fd, enter_sequence, enter_length);
    terminal_flags.redraw_after_stop.store(1);
    terminal_flags.entries.fetch_add(1);
    terminal_flags.entered.store(1);
}
