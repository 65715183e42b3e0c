// Line answers from standard input, from the window, or from both with the terminal.
#include "console/console_input.h"

#include "board/board.h"
#include "console/keys.h"
#include "input/input.h"
#include "terminal_modes/terminal.h"
#include "monitor/record/recorder.h"
#include "run_end/run_end.h"
#include "monitor/terminal/terminal_monitor.h"
#include "monitor/web/web_server.h"
#include "monitor/window/window.h"
#include "machine.h"
#include "pc/bios.h"
#include "pc/console.h"
#include "pc/key_codes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
constexpr int input_fd = 0;
constexpr size_t typed_line_limit = 127; // as the DOS buffered keyboard input keeps

struct console_input_record {
    bool window_console = false;
    bool set_up = false; // console_input_setup has decided window_console
};
console_input_record input;

// /dev/null itself (a desktop menu's start), or closed at start (reopened on /dev/null).
bool input_is_null() {
    struct stat s;
    if (fstat(input_fd, &s) != 0) return true;
    return S_ISCHR(s.st_mode) && major(s.st_rdev) == 1 && minor(s.st_rdev) == 3;
}

// Echo of typed keys on the terminal, whose own echo is off while keys are read one by one.
// With the terminal as the monitor the echo is on the drawn screen already.
void terminal_echo(const char* text) {
    if (terminal_monitor_active()) return;
    ssize_t ignored = write(input_fd, text, std::strlen(text));
    (void)ignored;
}

// The character before the cursor blanked, the cursor left on it (across a line wrap too).
void erase_on_screen() {
    int row = console_cursor_row(), column = console_cursor_column();
    if (column > 0) {
        --column;
    } else if (row > 0) {
        --row;
        column = 79;
    } else {
        return;
    }
    bios_set_cursor(0, uint8_t(row), uint8_t(column));
    bios_teletype(' ');
    bios_set_cursor(0, uint8_t(row), uint8_t(column));
}

// A line typed key by key into the window (and the terminal, with_terminal).
bool typed_line(std::string& line, bool with_terminal) {
    line.clear();
    for (;;) {
        int wait = window_wait_ms(), drawing = terminal_monitor_wait_ms();
        if (drawing >= 0 && (wait < 0 || drawing < wait)) wait = drawing;
        for (int other : {recorder_wait_ms(), web_wait_ms()})
            if (other >= 0 && (wait < 0 || other < wait)) wait = other;
        int key = keys_typed(wait, with_terminal);
        // The terminal that answers are typed on has hung up: the console is lost, as a
        // monitor can be, and the run ends rather than wait on what can never come.
        if (with_terminal && !terminal_is_source())
            run_end_monitor_lost("the terminal that the answers are typed on hung up");
        if (key < 0) continue;
        if (key == 13 || key == 10) {
            console_show("\n", 1);
            if (with_terminal) terminal_echo("\r\n");
            line.push_back('\n');
            break;
        }
        if ((key == 4 || key == 26) && line.empty()) break; // Ctrl D, Ctrl Z: the input ends
        if (key == 8 || key == 21) { // Backspace one character, Ctrl U the whole answer
            do {
                if (line.empty()) break;
                line.pop_back();
                erase_on_screen();
                if (with_terminal) terminal_echo("\b \b");
            } while (key == 21);
            continue;
        }
        // Every other byte is part of the answer, as the same byte piped in would be (Tab and
        // the control characters the editing does not use included); the extended keys have
        // no byte of their own and are left out, and so is NUL, which a terminal leaves for an
        // end of input typed while it was still in its line modes. The terminal's echo shows
        // the printable ones.
        if ((key & key_extended) || key == 0 || key == 4 || key == 26 ||
            line.size() >= typed_line_limit)
            continue;
        char c = char(key);
        line.push_back(c);
        console_show(&c, 1);
        if (with_terminal && key >= 32 && key <= 126) {
            char text[2] = {c, 0};
            terminal_echo(text);
        }
        machine_poll();
    }
    // The terminal stays in key modes until the next line read from standard input, a key
    // wait or the end: keys typed ahead meanwhile are neither echoed out of place nor lost.
    return !line.empty();
}

// Standard input that cannot be read (a folder, a terminal that refuses) is no end of the
// answers: the run ends with the reason rather than as if they had all been given.
[[noreturn]] void cannot_read_input(int error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: cannot read the answers from standard input: %s\n",
                 machine_program_name(), std::strerror(error));
    std::exit(1);
}

// One byte of standard input, keeping the window up while it is awaited; -1 at the end.
int input_byte() {
    for (;;) {
        struct pollfd p[3] = {{input_fd, POLLIN, 0}, {window_connection(), POLLIN, 0},
                              {web_wake_fd(), POLLIN, 0}};
        nfds_t count = 1;
        for (int k = 1; k < 3; ++k)
            if (p[k].fd >= 0) p[count++] = p[k];
        // The terminal's drawing may have a screen due too (its drawer was busy before), and
        // a recording goes on while an answer is awaited: the frames of the dialogue.
        int wait = window_wait_ms();
        for (int other : {terminal_monitor_wait_ms(), recorder_wait_ms(), web_wait_ms()})
            if (other >= 0 && (wait < 0 || other < wait)) wait = other;
        int ready = poll(p, count, wait);
        machine_poll(); // an interrupt key, the window's events, the cursor's blinking
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        uint8_t byte;
        ssize_t n = read(input_fd, &byte, 1);
        if (n == 1) return byte;
        if (n == 0) return -1;
        if (errno != EINTR && errno != EAGAIN) cannot_read_input(errno);
    }
}

bool standard_input_line(std::string& line) {
    line.clear();
    int c;
    while ((c = input_byte()) >= 0) {
        line.push_back(char(c));
        if (c == '\n') break;
    }
    if (line.empty()) return false;
    if (console_line_echo() < 0) console_set_line_echo(isatty(input_fd));
    if (console_line_echo() == 1) console_show(line.data(), line.size());
    return true;
}
} // namespace

void console_input_setup() {
    const char* setting = std::getenv("PC_CONSOLE");
    bool window_up = window_typable();
    input.window_console = false;
    if (setting == nullptr || std::strcmp(setting, "auto") == 0) {
        input.window_console = (window_up || web_serving()) && input_is_null();
    } else if (std::strcmp(setting, "page") == 0) {
        if (!web_serving())
            machine_setting_error("PC_CONSOLE", "page: there is no page to type into "
                                  "(PC_SERVE is not set)");
        input.window_console = true;
    } else if (std::strcmp(setting, "window") == 0) {
        if (!window_up)
            machine_setting_error("PC_CONSOLE", "window: there is no window to type into "
                                  "(PC_DISPLAY is none or terminal, or no display server answers)");
        input.window_console = true;
    } else if (std::strcmp(setting, "stdio") != 0) {
        machine_setting_error("PC_CONSOLE", "\"%s\" is not auto, stdio, window or page", setting);
    }
    input.set_up = true;
}

bool console_input_meant_for_window() {
    if (input.set_up) return input.window_console;
    const char* display = std::getenv("PC_DISPLAY");
    if (display && (std::strcmp(display, "none") == 0 || std::strcmp(display, "terminal") == 0))
        return false;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
    const char* setting = std::getenv("PC_CONSOLE");
    if (setting && std::strcmp(setting, "window") == 0) return true;
    return (!setting || std::strcmp(setting, "auto") == 0) && input_is_null();
}

bool console_input_read_line(std::string& line) {
    // The run before the question has ended: what the board's live input missed in it is
    // said, whichever way the answer comes.
    board_report();
    std::fflush(stdout);
    // A sound file played once has ended: no answer comes any more, from anywhere.
    if (input_played_out()) {
        line.clear();
        return false;
    }
    // With the terminal as the monitor the answer is typed on the drawn screen, key by key,
    // as into the window: the terminal's own echo would land where the drawing does not know.
    bool with_terminal = !input.window_console && terminal_is_source() &&
                         (window_shown() || terminal_monitor_active());
    if (input.window_console || with_terminal) {
        machine_present_now();
        return typed_line(line, with_terminal);
    }
    // The terminal gets its line modes back (a key test leaves it without echo, so that keys
    // pressed during a live display are not echoed), and the screen is brought up to date
    // for the wait.
    terminal_restore();
    machine_present_now();
    return standard_input_line(line);
}
