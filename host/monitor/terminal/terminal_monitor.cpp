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
#include "monitor/terminal/terminal_monitor.h"
#include "clock/clock.h"

#include "pc/console.h"
#include "pc/cp437.h"
#include "pc/font_8x8.h"
#include "run_end/run_end.h"
#include "machine.h"
#include "pc/screen.h"
#include "terminal_modes/terminal.h"
#include "monitor/terminal/terminal_cells.h"
#include "monitor/terminal/terminal_graphics.h"
#include "monitor/terminal/terminal_picture.h"
#include "monitor/terminal/terminal_sixel.h"
#include "monitor/window/window.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr uint64_t frame_ns = 1000000000ull / 30; // at most 30 frames a second
// The most the drawing writes a second, on average over a frame and the pause after it: a
// screen that changes all over (loud noise) is drawn less often rather than at any cost.
constexpr uint64_t symbols_bytes_per_second = 90000;
constexpr uint64_t picture_bytes_per_second = 450000;
constexpr int least_columns = 40, least_rows = 12;
constexpr int output_fd = STDOUT_FILENO;
constexpr int write_wait_ms = 20; // the longest the drawer waits for room before it looks up
constexpr int quiet_wait_ms = 100; // the longest a way out waits for a write under way

// Written on the way in and out; the way out also from signal handlers. The way out first
// cancels whatever escape sequence or picture a frame broken off left open (CAN, then ST).
constexpr char enter_plain[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
constexpr char leave_plain[] = "\x18\x1b\\\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
char enter_sequence[512];
char leave_sequence[128];
size_t enter_length = 0, leave_length = 0;

// The cells around the screen, and the text screen's own: black, whatever the terminal's
// colours.
constexpr terminal_cell black_cell = {' ', 0xAAAAAA, 0x000000};

// The screen as a poll point found it: what the drawer draws from.
struct screen_copy {
    uint8_t mode = 0xFF;
    bool graphics = false;
    int width = 0, height = 0;
    std::vector<uint32_t> picture;     // graphics modes, 0x00RRGGBB
    std::vector<terminal_cell> text;   // text mode: the cells in their colours, row by row
    bool cursor_shown = false;
    int cursor_row = 0, cursor_column = 0;
    std::vector<int16_t> console_text; // mode 6: what the console wrote there, -1 none
};

// The drawer's own.
struct monitor_record {
    terminal_graphics form = terminal_graphics::symbols;
    bool truecolor = false;
    bool fill = false;
    int columns = 0, rows = 0;         // the terminal's size in cells
    int cell_width = 0, cell_height = 0; // of one cell in pixels, 0 when the terminal says none
    cell_grid shown, wanted;
    terminal_pen pen;
    bool whole = true;        // clear and draw everything at the next frame
    uint8_t mode_drawn = 0xFF;
    bool cursor_visible = true; // as the terminal was last told
    screen_copy copy;
    std::vector<uint32_t> picture_was; // kitty: the pixels as last sent
    sixel_picture sixel_now, sixel_was;
    cell_grid picture_cells;           // the picture in symbols, before any text over it
    std::string out;
    int draw_fd = -1;                  // the terminal, opened non-blocking for the drawer
    bool draw_fd_own = false;
};
monitor_record monitor;

// Between the poll points and the drawer.
struct handover_record {
    std::mutex lock;
    std::condition_variable wake;
    screen_copy copy;  // the newest screen, taken by the drawer
    bool fresh = false;
    bool stop = false;
    std::thread drawer;
    // The poll points' own: what was last handed over.
    bool handed_once = false;
    uint8_t mode_handed = 0xFF;
    uint64_t generation_handed = 0;
};
handover_record handover;
std::atomic<int> drawer_idle{1};       // the drawer waits for a screen
std::atomic<uint64_t> next_frame{0};   // the drawer starts no frame before this
std::atomic<int> drawer_lost{0};       // the terminal could no longer be written
std::atomic<int> drawer_lost_error{0}; // the errno of the write that found it so
std::atomic<int> drawer_stop{0};

// What signal handlers may look at (lock-free atomics are async-signal-safe).
volatile sig_atomic_t active = 0;      // the terminal is the monitor, alternate screen in use
std::atomic<int> entered{0};           // the alternate screen is entered now
std::atomic<int> entries{0};           // times it was entered: a frame of an earlier one stops
std::atomic<int> writing{0};           // the drawer is inside a write call
std::atomic<int> resized{0};           // SIGWINCH since the last frame
std::atomic<int> redraw_after_stop{0};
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

void on_resize(int) { resized.store(1); }

void read_size() {
    struct winsize w = {};
    if (ioctl(output_fd, TIOCGWINSZ, &w) != 0) w = {};
    monitor.columns = w.ws_col;
    monitor.rows = w.ws_row;
    monitor.cell_width = w.ws_col > 0 && w.ws_xpixel > 0 ? w.ws_xpixel / w.ws_col : 0;
    monitor.cell_height = w.ws_row > 0 && w.ws_ypixel > 0 ? w.ws_ypixel / w.ws_row : 0;
}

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
    entered.store(0);
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (writing.load()) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >
            quiet_wait_ms)
            break;
    }
}

void enter_screen() {
    write_all(output_fd, enter_sequence, enter_length);
    entries.fetch_add(1);
    entered.store(1);
}

// Async-signal-safe.
void leave_screen() {
    if (!entered.load()) return;
    quiet_drawer();
    write_all(output_fd, leave_sequence, leave_length);
}

// The drawer's own way to the terminal: a descriptor of its own, non-blocking, so that
// standard output (shared with the shell) keeps its modes. Where the terminal cannot be
// opened again, standard output serves, written in small pieces when there is room.
void open_draw_fd() {
    monitor.draw_fd = output_fd;
    monitor.draw_fd_own = false;
    const char* name = ttyname(output_fd);
    if (!name) return;
    int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (!terminal_same_device(fd, output_fd)) {
        close(fd);
        return;
    }
    monitor.draw_fd = fd;
    monitor.draw_fd_own = true;
}

enum class written { all, broken_off, lost };

written lost_with(int error) {
    drawer_lost_error.store(error);
    return written::lost;
}

// A frame's bytes to the terminal, waiting for room as long as it takes, but broken off when
// the screen is left or the drawer is stopped.
written write_frame(const std::string& out) {
    size_t at = 0;
    const int entry = entries.load();
    while (at < out.size()) {
        if (drawer_stop.load()) return written::broken_off;
        if (!monitor.draw_fd_own) {
            struct pollfd p = {monitor.draw_fd, POLLOUT, 0};
            int ready = poll(&p, 1, write_wait_ms);
            if (ready < 0 && errno != EINTR) return lost_with(errno);
            if (ready <= 0) continue;
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return lost_with(EIO);
        }
        size_t piece = std::min(out.size() - at, monitor.draw_fd_own ? size_t(1) << 16 : size_t(256));
        writing.store(1);
        if (!entered.load() || entries.load() != entry) {
            writing.store(0);
            return written::broken_off;
        }
        ssize_t n = write(monitor.draw_fd, out.data() + at, piece);
        int error = errno;
        writing.store(0);
        if (n > 0) {
            at += size_t(n);
            continue;
        }
        if (n < 0 && error == EINTR) continue;
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            struct pollfd p = {monitor.draw_fd, POLLOUT, 0};
            if (poll(&p, 1, write_wait_ms) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return lost_with(EIO);
            continue;
        }
        return lost_with(n < 0 ? error : EIO);
    }
    return written::all;
}

// ---- The screen copied at a poll point ----

// On the machine's thread: what the drawer needs, and nothing that it would have to ask the
// machine for later.
void copy_screen(screen_copy& copy) {
    copy.mode = screen_mode();
    copy.graphics = screen_is_graphics();
    copy.width = screen_width();
    copy.height = screen_height();
    if (copy.graphics) {
        copy.picture.resize(size_t(copy.width) * size_t(copy.height));
        screen_picture(copy.picture.data());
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

// The 80 x 25 cells centred on black; a terminal smaller than that shows the part around the
// cursor. Returns the cursor's cell on the terminal, -1 when it is not shown there.
int want_text(const screen_copy& copy) {
    int rows = std::min(monitor.rows, screen_text_rows);
    int columns = std::min(monitor.columns, screen_text_columns);
    int top_on = (monitor.rows - rows) / 2, left_on = (monitor.columns - columns) / 2;
    cells_resize(monitor.wanted, monitor.columns, monitor.rows, black_cell);
    int cursor_row = copy.cursor_row, cursor_column = copy.cursor_column;
    int top = std::clamp(cursor_row - rows + 1, 0, screen_text_rows - rows);
    int left = std::clamp(cursor_column - columns + 1, 0, screen_text_columns - columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            monitor.wanted.at(top_on + r, left_on + c) =
                copy.text[size_t(top + r) * screen_text_columns + size_t(left + c)];
    int r = cursor_row - top, c = cursor_column - left;
    if (!copy.cursor_shown || r < 0 || r >= rows || c < 0 || c >= columns) return -1;
    return (top_on + r) * 256 + left_on + c;
}

// The picture's place, in cells, centred: at 4:3, or the whole terminal with fill. Without
// pixel sizes from the terminal a cell is taken as twice as high as it is wide.
void picture_place(int& top, int& left, int& columns, int& rows, int rows_free) {
    double cw = monitor.cell_width > 0 ? monitor.cell_width : 1.0;
    double ch = monitor.cell_height > 0 ? monitor.cell_height : 2.0;
    columns = monitor.columns;
    rows = monitor.fill ? rows_free : int(columns * cw * 3.0 / (4.0 * ch) + 0.5);
    if (rows > rows_free) {
        rows = rows_free;
        columns = std::min(monitor.columns, int(rows * ch * 4.0 / (3.0 * cw) + 0.5));
    }
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    top = (rows_free - rows) / 2;
    left = (monitor.columns - columns) / 2;
}

// The cells whose centres lie within the screen pixels [from, to) of size pixels, laid over
// count cells: [first, end).
void cells_over(int from, int to, int size, int count, int& first, int& end) {
    // Centre of cell i at (i + 0.5) * size / count; inside when from <= it < to.
    first = int((int64_t(from) * count * 2 + size - 1 - count) / (int64_t(size) * 2));
    while (first > 0 && (int64_t(2 * first - 1) * size) >= int64_t(from) * 2 * count) --first;
    while ((int64_t(2 * first + 1) * size) < int64_t(from) * 2 * count) ++first;
    end = first;
    while (end < count && (int64_t(2 * end + 1) * size) < int64_t(to) * 2 * count) ++end;
}

// Text the console wrote on the mode 6 screen, as text over the symbols where the picture
// has room for it (a cell for each character): in symbols letters cannot be read. Each run of
// characters covers exactly the cells of its glyphs: its characters from the run's first cell
// on, the cells left over in the glyphs' background. The glyphs are taken out of the picture
// first (their background in their place), so that no cell beside them shows their pieces.
void want_console_text(screen_copy& copy, int top, int left, int columns, int rows) {
    constexpr int text_columns = screen_text_columns, text_rows = screen_text_rows, glyph = 8;
    if (copy.mode != 6 || copy.console_text.empty() || columns < text_columns || rows < text_rows)
        return;
    int w = copy.width, h = copy.height;
    struct glyph_colours {
        uint32_t fg = 0xFFFFFF, bg = 0x000000;
    };
    std::vector<glyph_colours> colours(size_t(text_rows) * text_columns);
    // The glyphs' own colours (their first set pixel and their first clear one), then the
    // glyphs out of the picture.
    for (int r = 0; r < text_rows; ++r)
        for (int c = 0; c < text_columns; ++c) {
            int character = copy.console_text[size_t(r) * text_columns + size_t(c)];
            if (character < 0) continue;
            glyph_colours& g = colours[size_t(r) * text_columns + size_t(c)];
            bool have_fg = false, have_bg = false;
            for (int y = r * glyph; y < (r + 1) * glyph && y < h; ++y)
                for (int x = c * glyph; x < (c + 1) * glyph && x < w; ++x) {
                    uint32_t p = copy.picture[size_t(y) * size_t(w) + size_t(x)];
                    bool set = (font_8x8[character][y - r * glyph] >> (7 - (x - c * glyph))) & 1;
                    if (set && !have_fg) g.fg = p, have_fg = true;
                    if (!set && !have_bg) g.bg = p, have_bg = true;
                }
            for (int y = r * glyph; y < (r + 1) * glyph && y < h; ++y)
                for (int x = c * glyph; x < (c + 1) * glyph && x < w; ++x)
                    copy.picture[size_t(y) * size_t(w) + size_t(x)] = g.bg;
        }
    picture_into_cells(copy.picture.data(), w, h, monitor.picture_cells, top, left, columns, rows,
                       monitor.whole);
    monitor.wanted = monitor.picture_cells;
    for (int r = 0; r < text_rows; ++r) {
        int row_first, row_end;
        cells_over(r * glyph, (r + 1) * glyph, h, rows, row_first, row_end);
        if (row_end <= row_first) continue;
        int text_row = row_first + (row_end - row_first - 1) / 2;
        for (int c = 0; c < text_columns;) {
            if (copy.console_text[size_t(r) * text_columns + size_t(c)] < 0) {
                ++c;
                continue;
            }
            int c_end = c;
            while (c_end < text_columns && copy.console_text[size_t(r) * text_columns + size_t(c_end)] >= 0)
                ++c_end;
            int first, end;
            cells_over(c * glyph * w / 640, c_end * glyph * w / 640, w, columns, first, end);
            for (int cell = first; cell < end; ++cell) {
                int k = c + (cell - first); // the run's characters from its first cell on
                // The glyph under the cell's centre gives the background of a cell left over.
                int under = std::min(c_end - 1, int((int64_t(2 * cell + 1) * w) / (int64_t(2) * columns) / glyph));
                under = std::max(under, c);
                const glyph_colours& g = colours[size_t(r) * text_columns + size_t(k < c_end ? k : under)];
                for (int row = row_first; row < row_end; ++row) {
                    uint32_t character = ' ';
                    if (row == text_row && k < c_end)
                        character = cp437_unicode[copy.console_text[size_t(r) * text_columns + size_t(k)]];
                    monitor.wanted.at(top + row, left + cell) = {character, g.fg, g.bg};
                }
            }
            c = c_end;
        }
    }
}

// ---- Pictures in sixel or kitty form ----

// The picture goes out in tiles of whole cells, each one image, and only the tiles whose
// pixels changed. A sixel image is drawn in strips of six pixels: a tile is as many rows as
// make its height a multiple of six, so that no strip reaches into the tile below. Sixel
// tiles are cut from the picture as the terminal shows it, scaled to its cells' pixels in
// the screen's own colours. A kitty tile first takes away the picture of the tile before it
// in its place (the one at its first cell: tiles never overlap), so that none pile up.
void images_of_changes(std::string& image, const screen_copy& copy, int top, int left,
                       int columns, int rows, bool whole) {
    constexpr int tile_columns = 8;
    int w = copy.width, h = copy.height;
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
    int tile_rows = 1;
    if (sixel)
        while ((tile_rows * ch) % 6 != 0) ++tile_rows;
    else
        tile_rows = 2;
    if (sixel) {
        // The palette of the frame before: its colours keep their numbers.
        monitor.sixel_now.palette = monitor.sixel_was.palette;
        sixel_scale(copy.picture.data(), w, h, columns * cw, rows * ch, monitor.sixel_now);
        if (monitor.sixel_was.width != monitor.sixel_now.width ||
            monitor.sixel_was.height != monitor.sixel_now.height)
            whole = true;
    } else {
        size_t size = size_t(w) * size_t(h);
        if (monitor.picture_was.size() != size) whole = true;
        if (whole) monitor.picture_was.assign(size, 0xFF000000u);
    }
    for (int r0 = 0; r0 < rows; r0 += tile_rows) {
        int r1 = std::min(rows, r0 + tile_rows);
        for (int c0 = 0; c0 < columns; c0 += tile_columns) {
            int c1 = std::min(columns, c0 + tile_columns);
            bool same = !whole;
            if (sixel) {
                const sixel_picture& now = monitor.sixel_now;
                for (int y = r0 * ch; y < r1 * ch && same; ++y) {
                    size_t at = size_t(y) * size_t(now.width);
                    same = std::memcmp(now.indices.data() + at + size_t(c0 * cw),
                                       monitor.sixel_was.indices.data() + at + size_t(c0 * cw),
                                       size_t((c1 - c0) * cw)) == 0;
                }
            } else {
                int y0 = int(int64_t(r0) * h / rows), y1 = int(int64_t(r1) * h / rows);
                int x0 = int(int64_t(c0) * w / columns), x1 = int(int64_t(c1) * w / columns);
                if (y1 <= y0 || x1 <= x0) continue;
                for (int y = y0; y < y1 && same; ++y) {
                    size_t at = size_t(y) * size_t(w);
                    same = std::equal(copy.picture.begin() + long(at + size_t(x0)),
                                      copy.picture.begin() + long(at + size_t(x1)),
                                      monitor.picture_was.begin() + long(at + size_t(x0)));
                }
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
            if (sixel) {
                sixel_image(image, monitor.sixel_now, c0 * cw, r0 * ch, (c1 - c0) * cw, (r1 - r0) * ch);
            } else {
                int y0 = int(int64_t(r0) * h / rows), y1 = int(int64_t(r1) * h / rows);
                int x0 = int(int64_t(c0) * w / columns), x1 = int(int64_t(c1) * w / columns);
                picture_as_kitty(image, copy.picture.data() + size_t(y0) * size_t(w) + size_t(x0), w,
                                 x1 - x0, y1 - y0, c1 - c0, r1 - r0, cw, ch);
            }
        }
    }
    if (sixel) std::swap(monitor.sixel_was, monitor.sixel_now);
    else monitor.picture_was = copy.picture;
}

// ---- Frames, on the drawer's thread ----

// One frame from the copy; false when the terminal can no longer be written.
bool frame(screen_copy& copy) {
    if (resized.exchange(0)) {
        read_size();
        monitor.whole = true;
    }
    if (redraw_after_stop.exchange(0)) monitor.whole = true;
    std::string& out = monitor.out;
    out.clear();
    if (copy.mode != monitor.mode_drawn) monitor.whole = true;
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
    if (monitor.columns < least_columns || monitor.rows < least_rows) {
        want_too_small();
    } else if (!copy.graphics) {
        cursor = want_text(copy);
    } else {
        int top, left, columns, rows;
        if (monitor.form == terminal_graphics::symbols) {
            picture_place(top, left, columns, rows, monitor.rows);
            if (whole || monitor.picture_cells.columns != monitor.columns ||
                monitor.picture_cells.rows != monitor.rows)
                cells_resize(monitor.picture_cells, monitor.columns, monitor.rows, black_cell);
            if (copy.mode == 6 && !copy.console_text.empty() && columns >= screen_text_columns &&
                rows >= screen_text_rows) {
                want_console_text(copy, top, left, columns, rows);
            } else {
                picture_into_cells(copy.picture.data(), copy.width, copy.height,
                                   monitor.picture_cells, top, left, columns, rows, whole);
                monitor.wanted = monitor.picture_cells;
            }
        } else {
            // One row kept free below: a picture that reached the last row could scroll.
            picture_place(top, left, columns, rows, monitor.rows - 1);
            cells_resize(monitor.wanted, monitor.columns, monitor.rows, black_cell);
            images_of_changes(image, copy, top, left, columns, rows, whole);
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
    monitor.whole = false;
    monitor.mode_drawn = copy.mode;
    if (out.empty()) return true;
    switch (write_frame(out)) {
    case written::all: return true;
    case written::broken_off: monitor.whole = true; return true; // the terminal is unknown now
    case written::lost: return false;
    }
    return true;
}

// The drawer: waits for a screen, draws it no sooner than a frame after the last one began
// (longer after a large one), and is free for the next only once the terminal has taken all
// of this one.
void drawer_main() {
    // Below the machine's threads: on a busy machine the drawing yields to the analyser.
    int nice = getpriority(PRIO_PROCESS, 0);
    setpriority(PRIO_PROCESS, id_t(gettid()), std::min(nice + 10, 19));
    uint64_t last_start = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(handover.lock);
            handover.wake.wait(hold, [] { return handover.fresh || handover.stop; });
            if (handover.stop) return;
            std::swap(monitor.copy, handover.copy);
            handover.fresh = false;
        }
        uint64_t now = uint64_t(host_clock_ns()), due = next_frame.load();
        // A new mode (the dialogue back after a display) comes a frame after the last, not
        // after the pause that a large frame earned.
        if (monitor.copy.mode != monitor.mode_drawn) due = std::min(due, last_start + frame_ns);
        if (now < due) {
            struct timespec pause = {0, long(due - now)};
            nanosleep(&pause, nullptr);
            now = uint64_t(host_clock_ns());
        }
        last_start = now;
        next_frame.store(now + frame_ns);
        if (!frame(monitor.copy)) {
            drawer_lost.store(1);
            return;
        }
        uint64_t budget = monitor.form == terminal_graphics::symbols ? symbols_bytes_per_second
                                                                      : picture_bytes_per_second;
        uint64_t spacing = uint64_t(monitor.out.size()) * 1000000000ull / budget;
        next_frame.store(now + std::max(frame_ns, spacing));
        drawer_idle.store(1);
    }
}

void start_drawer() {
    // The drawer takes no signals: they are the machine's thread's to handle.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    handover.stop = false;
    drawer_stop.store(0);
    drawer_idle.store(1);
    drawer_lost.store(0);
    handover.drawer = std::thread(drawer_main);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void stop_drawer() {
    if (!handover.drawer.joinable()) return;
    drawer_stop.store(1);
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        handover.stop = true;
    }
    handover.wake.notify_one();
    handover.drawer.join();
}

// A write that fails with EIO on a terminal (or a hang-up that poll reports) is its hang-up
// seen before the signal is: said as the signal says it, whichever comes first.
void lost_terminal() {
    bool hung_up = drawer_lost_error.load() == EIO;
    terminal_monitor_restore();
    active = 0;
    run_end_monitor_lost(hung_up ? "the terminal that showed the screen hung up"
                                 : "the terminal that showed the screen can no longer be written");
}

// On the machine's thread: the screen differs from the one last handed over.
bool changed() {
    if (!handover.handed_once || resized.load() || redraw_after_stop.load()) return true;
    // The generation counts the cursor's moves too.
    return screen_mode() != handover.mode_handed || screen_generation() != handover.generation_handed;
}

// On the machine's thread: the screen copied and handed to the drawer, if it is free.
void hand_over() {
    if (drawer_lost.load()) lost_terminal();
    if (!drawer_idle.load() || !changed()) return;
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        copy_screen(handover.copy);
        handover.mode_handed = handover.copy.mode;
        handover.fresh = true;
        drawer_idle.store(0);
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
    monitor.shown = {};
    monitor.wanted = {};
    monitor.picture_cells = {};
    monitor.whole = true;
    monitor.mode_drawn = 0xFF;
    monitor.pen = {};
    monitor.cursor_visible = true;
    monitor.form = terminal_graphics_form();
    monitor.truecolor = terminal_truecolor();
    monitor.fill = terminal_fill();
    picture_set_symbols(terminal_symbols_set());
    read_size();
    palette_sequences(!monitor.truecolor);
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
    next_frame.store(0);
    enter_screen();
    start_drawer();
}

bool terminal_monitor_active() { return active; }

void terminal_monitor_poll() {
    if (!active || !entered.load()) return;
    if (now_ns() < next_frame.load()) return;
    hand_over();
}

void terminal_monitor_present_now() {
    if (!active || !entered.load()) return;
    // Before a wait for an answer: the screen that asks is on the terminal before the wait,
    // unless the terminal takes longer than a fifth of a second for it (a slow link), when
    // the wait's own poll points hand it over.
    constexpr uint64_t longest_ns = 200000000ull;
    uint64_t deadline = uint64_t(host_clock_ns()) + longest_ns;
    auto wait_for_drawer = [deadline] {
        while (!drawer_idle.load() && !drawer_lost.load() && uint64_t(host_clock_ns()) < deadline) {
            struct timespec pause = {0, 2000000};
            nanosleep(&pause, nullptr);
        }
    };
    wait_for_drawer(); // the frame before
    hand_over();
    wait_for_drawer(); // this one
}

int terminal_monitor_wait_ms() {
    if (!active || !entered.load()) return -1;
    if (drawer_lost.load()) return 0;
    // Bounded, so that a terminal lost meanwhile is noticed by a wait too.
    constexpr int longest_ms = 250;
    if (!changed()) return longest_ms;
    if (!drawer_idle.load()) return write_wait_ms; // the frame before is still on its way
    uint64_t now = now_ns(), due = next_frame.load();
    return now >= due ? 1 : std::min(longest_ms, int((due - now) / 1000000ull) + 1);
}

void terminal_monitor_shutdown() {
    if (!active) return;
    std::fflush(stdout);
    stop_drawer();
    leave_screen();
    entered.store(0);
    active = 0;
    if (monitor.draw_fd_own) close(monitor.draw_fd);
    monitor.draw_fd = -1;
    monitor.draw_fd_own = false;
    release_stderr();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGWINCH, &action, nullptr);
}

void terminal_monitor_restore() {
    if (!active) return;
    if (entered.load()) {
        quiet_drawer();
        write_all(output_fd, leave_sequence, leave_length);
    }
    release_stderr();
}

void terminal_monitor_before_stop() {
    if (!active || !entered.load()) return;
    quiet_drawer();
    write_all(output_fd, leave_sequence, leave_length);
}

void terminal_monitor_after_stop() {
    if (!active || entered.load()) return;
    write_all(output_fd, enter_sequence, enter_length);
    redraw_after_stop.store(1);
    entries.fetch_add(1);
    entered.store(1);
}
