// The terminal as the PC's monitor.
//
// Everything is drawn on the alternate screen with automatic wrapping off, so that nothing
// written ever scrolls the terminal or lands outside it. What the terminal shows is kept as a
// grid of cells; each frame works out the grid it should show and writes only the cells that
// differ. Pictures in kitty or sixel form go out in tiles, those whose screen pixels changed.
#include "host/monitor/terminal_monitor.h"
#include "host/clock.h"

#include "pc/console.h"
#include "pc/cp437.h"
#include "pc/font_8x8.h"
#include "host/start.h"
#include "machine.h"
#include "pc/screen.h"
#include "host/console/terminal.h"
#include "host/monitor/terminal_cells.h"
#include "host/monitor/terminal_graphics.h"
#include "host/monitor/terminal_picture.h"
#include "host/monitor/window.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr uint64_t frame_ns = 1000000000ull / 30; // at most 30 frames a second
constexpr int least_columns = 40, least_rows = 12;
constexpr int output_fd = STDOUT_FILENO;


// Written on the way in and out; the way out also from signal handlers.
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
constexpr char leave_sequence[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

struct monitor_record {
    terminal_graphics form = terminal_graphics::symbols;
    bool truecolor = false;
    int columns = 0, rows = 0;         // the terminal's size in cells
    int cell_width = 0, cell_height = 0; // of one cell in pixels, 0 when the terminal says none
    cell_grid shown, wanted;
    terminal_pen pen;
    bool whole = true;        // clear and draw everything at the next frame
    bool drawn_once = false;
    uint8_t mode_drawn = 0xFF;
    uint64_t generation_drawn = 0;
    bool cursor_visible = true; // as the terminal was last told
    uint64_t last_frame = 0;
    std::vector<uint32_t> picture;
    std::vector<uint32_t> picture_was; // as last sent in sixel or kitty form
    cell_grid picture_cells;           // the picture in symbols, before any text over it
    std::string out;
};
monitor_record monitor;

// What signal handlers may look at.
volatile sig_atomic_t active = 0;      // the terminal is the monitor, alternate screen in use
volatile sig_atomic_t entered = 0;     // the alternate screen is entered now
volatile sig_atomic_t resized = 0;     // SIGWINCH since the last frame
volatile sig_atomic_t redraw_after_stop = 0;
int saved_stderr = -1;   // standard error as it was, while the capture stands in for it
int captured_stderr = -1; // what went to standard error while the screen was drawn

// The coarse clock serves frames 33 ms apart and costs less at every poll point.
uint64_t now_ns() { return uint64_t(host_coarse_clock_ns()); }

// All of it, through interruptions; false when the terminal can no longer be written.
bool write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= size_t(n);
    }
    return true;
}

void on_resize(int) { resized = 1; }

void read_size() {
    struct winsize w = {};
    if (ioctl(output_fd, TIOCGWINSZ, &w) != 0) w = {};
    monitor.columns = w.ws_col;
    monitor.rows = w.ws_row;
    monitor.cell_width = w.ws_col > 0 && w.ws_xpixel > 0 ? w.ws_xpixel / w.ws_col : 0;
    monitor.cell_height = w.ws_row > 0 && w.ws_ypixel > 0 ? w.ws_ypixel / w.ws_row : 0;
}

bool truecolor_terminal() {
    const char* c = std::getenv("COLORTERM");
    return c && (std::strcmp(c, "truecolor") == 0 || std::strcmp(c, "24bit") == 0);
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

void enter_screen() {
    write_all(output_fd, enter_sequence, sizeof enter_sequence - 1);
    entered = 1;
    monitor.whole = true;
    monitor.pen = {};
    monitor.cursor_visible = true;
}

void leave_screen() {
    if (!entered) return;
    entered = 0;
    write_all(output_fd, leave_sequence, sizeof leave_sequence - 1);
}

// ---- What the screen should show ----

// The text in white on black from the top row down, broken between words to fit.
void put_text(cell_grid& grid, const std::string& text) {
    size_t at = 0;
    for (int row = 0; row < grid.rows && at < text.size(); ++row) {
        size_t width = size_t(grid.columns), end = std::min(text.size(), at + width);
        if (end < text.size()) {
            size_t space = text.rfind(' ', end);
            if (space != std::string::npos && space > at) end = space;
        }
        for (size_t i = at; i < end; ++i)
            grid.at(row, int(i - at)) = {uint8_t(text[i]), 0xFFFFFF, 0x000000};
        at = end;
        while (at < text.size() && text[at] == ' ') ++at;
    }
}

void want_too_small() {
    cells_resize(monitor.wanted, monitor.columns, monitor.rows, default_cell);
    char line[160];
    std::snprintf(line, sizeof line, "Terminal too small: %d x %d cells, the screen needs at least "
                  "%d x %d. %s goes on running.", monitor.columns, monitor.rows, least_columns,
                  least_rows, machine_program_name());
    put_text(monitor.wanted, line);
}

// The 80 x 25 cells; a terminal smaller than that shows the part around the cursor. Returns
// the cursor's cell on the terminal, -1 when it is not shown there.
int want_text() {
    int rows = std::min(monitor.rows, screen_text_rows);
    int columns = std::min(monitor.columns, screen_text_columns);
    cells_resize(monitor.wanted, monitor.columns, monitor.rows, default_cell);
    int cursor_row = 0, cursor_column = 0;
    bool cursor_shown = screen_cursor(cursor_row, cursor_column);
    int top = std::clamp(cursor_row - rows + 1, 0, screen_text_rows - rows);
    int left = std::clamp(cursor_column - columns + 1, 0, screen_text_columns - columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            uint16_t cell = screen_text_cell(top + r, left + c);
            uint8_t attribute = uint8_t(cell >> 8);
            monitor.wanted.at(r, c) = {cp437_unicode[cell & 0xFF],
                                       screen_attribute_foreground(attribute),
                                       screen_attribute_background(attribute)};
        }
    int r = cursor_row - top, c = cursor_column - left;
    if (!cursor_shown || r < 0 || r >= rows || c < 0 || c >= columns) return -1;
    return r * 256 + c;
}

// The picture's place at 4:3, in cells, centred. Without pixel sizes from the terminal a
// cell is taken as twice as high as it is wide.
void picture_place(int& top, int& left, int& columns, int& rows, int rows_free) {
    double cw = monitor.cell_width > 0 ? monitor.cell_width : 1.0;
    double ch = monitor.cell_height > 0 ? monitor.cell_height : 2.0;
    columns = monitor.columns;
    rows = int(columns * cw * 3.0 / (4.0 * ch) + 0.5);
    if (rows > rows_free) {
        rows = rows_free;
        columns = std::min(monitor.columns, int(rows * ch * 4.0 / (3.0 * cw) + 0.5));
    }
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    top = (rows_free - rows) / 2;
    left = (monitor.columns - columns) / 2;
}

// Text the console wrote on the mode 6 screen, as text over the symbols where the picture
// has room for it (a cell for each character): in symbols letters cannot be read. Each run of
// characters starts where its first one stands in the picture and goes on cell by cell.
void want_console_text(int top, int left, int columns, int rows) {
    constexpr int text_columns = 80, text_rows = 25, glyph = 8;
    if (screen_mode() != 6 || columns < text_columns || rows < text_rows) return;
    int w = screen_width(), h = screen_height();
    for (int r = 0; r < text_rows; ++r) {
        int row = top + int(int64_t(r * glyph + glyph / 2) * rows / h), at = -1;
        for (int c = 0; c < text_columns; ++c) {
            int character = console_graphics_character(r, c);
            if (character < 0) {
                at = -1;
                continue;
            }
            if (at < 0) at = left + int(int64_t(c) * columns / text_columns);
            if (at >= left + columns) break;
            // The glyph's own colours: its first set pixel and its first clear one.
            uint32_t fg = 0xFFFFFF, bg = 0x000000;
            bool have_fg = false, have_bg = false;
            for (int y = r * glyph; y < (r + 1) * glyph && y < h; ++y)
                for (int x = c * glyph; x < (c + 1) * glyph && x < w; ++x) {
                    uint32_t p = monitor.picture[size_t(y) * size_t(w) + size_t(x)];
                    bool set = (font_8x8[character][y - r * glyph] >> (7 - (x - c * glyph))) & 1;
                    if (set && !have_fg) fg = p, have_fg = true;
                    if (!set && !have_bg) bg = p, have_bg = true;
                }
            monitor.wanted.at(row, at++) = {cp437_unicode[character], fg, bg};
        }
    }
}

// ---- Pictures in sixel or kitty form ----

// The picture goes out in tiles of whole cells, each one image, and only the tiles whose
// screen pixels changed. A sixel image is drawn in strips of six pixels: a tile is as many
// rows as make its height a multiple of six, so that no strip reaches into the tile below.
// A kitty tile first takes away the picture of the tile before it in its place (the one at
// its first cell: tiles never overlap), so that none pile up.
void images_of_changes(std::string& image, int w, int h, int top, int left, int columns, int rows,
                       bool whole) {
    constexpr int tile_columns = 10;
    bool sixel = monitor.form == terminal_graphics::sixel;
    // A terminal that does not say its cell's pixels is taken to have small cells: a sixel
    // picture then comes out smaller than its place, never beyond it.
    int cw = monitor.cell_width > 0 ? monitor.cell_width : 6;
    int ch = monitor.cell_height > 0 ? monitor.cell_height : 12;
    if (!sixel) {
        // Kitty scales a picture into the cells it is given: the screen's own pixels serve.
        cw = std::max(1, (w + columns - 1) / columns);
        ch = std::max(1, (w * 3 / 4 + rows - 1) / rows);
    }
    int tile_rows = 2;
    if (sixel) {
        tile_rows = 1;
        while ((tile_rows * ch) % 6 != 0) ++tile_rows;
        tile_rows = std::max(tile_rows, 2);
    }
    size_t size = size_t(w) * size_t(h);
    if (whole || monitor.picture_was.size() != size) monitor.picture_was.assign(size, 0xFF000000u);
    for (int r0 = 0; r0 < rows; r0 += tile_rows) {
        int r1 = std::min(rows, r0 + tile_rows);
        int y0 = int(int64_t(r0) * h / rows), y1 = int(int64_t(r1) * h / rows);
        for (int c0 = 0; c0 < columns; c0 += tile_columns) {
            int c1 = std::min(columns, c0 + tile_columns);
            int x0 = int(int64_t(c0) * w / columns), x1 = int(int64_t(c1) * w / columns);
            if (y1 <= y0 || x1 <= x0) continue;
            bool same = true;
            for (int y = y0; y < y1 && same; ++y) {
                size_t at = size_t(y) * size_t(w);
                same = std::equal(monitor.picture.begin() + long(at + size_t(x0)),
                                  monitor.picture.begin() + long(at + size_t(x1)),
                                  monitor.picture_was.begin() + long(at + size_t(x0)));
            }
            if (same) continue;
            char move[64];
            if (!sixel) {
                std::snprintf(move, sizeof move, "\x1b_Ga=d,d=p,x=%d,y=%d,q=2\x1b\\",
                              left + c0 + 1, top + r0 + 1);
                image += move;
            }
            std::snprintf(move, sizeof move, "\x1b[%d;%dH", top + r0 + 1, left + c0 + 1);
            image += move;
            picture_as_image(image, monitor.picture.data() + size_t(y0) * size_t(w) + size_t(x0), w,
                             x1 - x0, y1 - y0, c1 - c0, r1 - r0, cw, ch,
                             sixel ? picture_kind::sixel : picture_kind::kitty);
        }
    }
    monitor.picture_was = monitor.picture;
}

// ---- Frames ----

// A write that fails with EIO on a terminal is its hang-up seen before the signal is: said
// as the signal says it, whichever comes first.
void lost_terminal() {
    bool hung_up = errno == EIO;
    terminal_monitor_restore();
    active = 0;
    machine_monitor_lost(hung_up ? "the terminal that showed the screen hung up"
                                 : "the terminal that showed the screen can no longer be written");
}

void frame(uint64_t now) {
    if (resized) {
        resized = 0;
        read_size();
        monitor.whole = true;
    }
    if (redraw_after_stop) {
        redraw_after_stop = 0;
        monitor.whole = true;
    }
    std::string& out = monitor.out;
    out.clear();
    uint8_t mode = screen_mode();
    bool mode_changed = mode != monitor.mode_drawn;
    if (mode_changed) monitor.whole = true;
    bool whole = monitor.whole;
    if (whole) {
        out += "\x1b[0m";
        if (monitor.form == terminal_graphics::kitty) out += "\x1b_Ga=d\x1b\\"; // every picture off
        out += "\x1b[2J";
        monitor.pen = {};
        cells_resize(monitor.shown, monitor.columns, monitor.rows, default_cell);
    }
    int cursor = -1;
    std::string image;
    bool graphics = screen_is_graphics();
    if (monitor.columns < least_columns || monitor.rows < least_rows) {
        want_too_small();
    } else if (!graphics) {
        cursor = want_text();
    } else {
        int w = screen_width(), h = screen_height();
        monitor.picture.resize(size_t(w) * size_t(h));
        screen_picture(monitor.picture.data());
        int top, left, columns, rows;
        if (monitor.form == terminal_graphics::symbols) {
            picture_place(top, left, columns, rows, monitor.rows);
            if (whole)
                cells_resize(monitor.picture_cells, monitor.columns, monitor.rows, default_cell);
            picture_into_cells(monitor.picture.data(), w, h, monitor.picture_cells, top, left,
                               columns, rows, whole);
            monitor.wanted = monitor.picture_cells;
            want_console_text(top, left, columns, rows);
        } else {
            // One row kept free below: a picture that reached the last row could scroll.
            picture_place(top, left, columns, rows, monitor.rows - 1);
            cells_resize(monitor.wanted, monitor.columns, monitor.rows, default_cell);
            images_of_changes(image, w, h, top, left, columns, rows, whole);
        }
    }
    cells_write_changes(out, monitor.shown, monitor.wanted, monitor.truecolor, monitor.pen);
    if (!image.empty()) {
        out += image;
        monitor.pen = {}; // the picture's own colours may be left set
    }
    if (whole) monitor.cursor_visible = cursor < 0; // said again after a clear
    if (cursor >= 0) {
        int r = cursor / 256, c = cursor % 256;
        const terminal_cell& cell = monitor.wanted.at(r, c);
        char move[32];
        std::snprintf(move, sizeof move, "\x1b[%d;%dH", r + 1, c + 1);
        out += move;
        // What the terminal echoes of a typed answer takes the colours of the cell it lands on.
        cells_set_pen(out, cell.foreground, cell.background, monitor.truecolor, monitor.pen);
        if (!monitor.cursor_visible) out += "\x1b[?25h";
        monitor.cursor_visible = true;
    } else if (monitor.cursor_visible) {
        out += "\x1b[?25l";
        monitor.cursor_visible = false;
    }
    if (!out.empty() && !write_all(output_fd, out.data(), out.size())) lost_terminal();
    monitor.whole = false;
    monitor.drawn_once = true;
    monitor.mode_drawn = mode;
    monitor.generation_drawn = screen_generation();
    monitor.last_frame = now;
}

bool changed() {
    if (!monitor.drawn_once || monitor.whole || resized || redraw_after_stop) return true;
    // The generation counts the cursor's moves too.
    return screen_mode() != monitor.mode_drawn || screen_generation() != monitor.generation_drawn;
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
    monitor = monitor_record();
    monitor.truecolor = truecolor_terminal();
    read_size();
    monitor.form = terminal_graphics_form();
    console_set_terminal_cursor(false); // the drawing places the cursor
    struct sigaction action = {};
    action.sa_handler = on_resize;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
    capture_stderr();
    active = 1;
    enter_screen();
}

bool terminal_monitor_active() { return active; }

void terminal_monitor_poll() {
    if (!active || !entered) return;
    uint64_t now = now_ns();
    if (now - monitor.last_frame < frame_ns) return;
    if (changed()) frame(now);
}

void terminal_monitor_present_now() {
    if (!active || !entered) return;
    uint64_t now = now_ns();
    if (!changed()) return;
    if (now - monitor.last_frame < frame_ns) {
        uint64_t rest = frame_ns - (now - monitor.last_frame);
        struct timespec pause = {0, long(rest)};
        nanosleep(&pause, nullptr);
        now = now_ns();
    }
    frame(now);
}

int terminal_monitor_wait_ms() {
    if (!active || !entered || !changed()) return -1;
    uint64_t since = now_ns() - monitor.last_frame;
    return since >= frame_ns ? 1 : int((frame_ns - since) / 1000000ull) + 1;
}

void terminal_monitor_shutdown() {
    if (!active) return;
    std::fflush(stdout);
    leave_screen();
    active = 0;
    release_stderr();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGWINCH, &action, nullptr);
}

void terminal_monitor_restore() {
    if (!active) return;
    if (entered) {
        entered = 0;
        write_all(output_fd, leave_sequence, sizeof leave_sequence - 1);
    }
    release_stderr();
}

void terminal_monitor_before_stop() {
    if (!active || !entered) return;
    entered = 0;
    write_all(output_fd, leave_sequence, sizeof leave_sequence - 1);
}

void terminal_monitor_after_stop() {
    if (!active || entered) return;
    write_all(output_fd, enter_sequence, sizeof enter_sequence - 1);
    entered = 1;
    redraw_after_stop = 1;
}
