// The drawer's thread: it waits for a screen that a poll point handed over, works out the
// frame that brings the terminal from what it shows to that screen, and writes it out on a
// descriptor of its own that never blocks, so that the ways out always find the terminal free
// of it within one write call.
#include "monitor/terminal/terminal_drawer.h"

#include "clock/clock.h"
#include "monitor/terminal/terminal_layout.h"
#include "monitor/terminal/terminal_picture.h"
#include "monitor/terminal/terminal_tiles.h"
#include "pc/screen.h"
#include "terminal_modes/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

drawer_record drawer;
handover_record handover;
terminal_flags_record terminal_flags;

namespace {
// The most the drawing writes a second, on average over a frame and the pause after it: a
// screen that changes all over (loud noise) is drawn less often rather than at any cost.
constexpr uint64_t symbols_bytes_per_second = 90000;
constexpr uint64_t picture_bytes_per_second = 450000;

enum class written { all, broken_off, lost };

written lost_with(int error) {
    terminal_flags.drawer_lost_error.store(error);
    return written::lost;
}

// A frame's bytes to the terminal, waiting for room as long as it takes, but broken off when
// the screen is left or the drawer is stopped.
written write_frame(const std::string& out) {
    size_t at = 0;
    const int entry = terminal_flags.entries.load();
    while (at < out.size()) {
        if (terminal_flags.drawer_stop.load()) return written::broken_off;
        if (!drawer.draw_fd_own) {
            struct pollfd p = {drawer.draw_fd, POLLOUT, 0};
            int ready = poll(&p, 1, write_wait_ms);
            if (ready < 0 && errno != EINTR) return lost_with(errno);
            if (ready <= 0) continue;
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return lost_with(EIO);
        }
        size_t piece = std::min(out.size() - at, drawer.draw_fd_own ? size_t(1) << 16 : size_t(256));
        terminal_flags.writing.store(1);
        if (!terminal_flags.entered.load() || terminal_flags.entries.load() != entry) {
            terminal_flags.writing.store(0);
            return written::broken_off;
        }
        ssize_t n = write(drawer.draw_fd, out.data() + at, piece);
        int error = errno;
        terminal_flags.writing.store(0);
        if (n > 0) {
            at += size_t(n);
            continue;
        }
        if (n < 0 && error == EINTR) continue;
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            struct pollfd p = {drawer.draw_fd, POLLOUT, 0};
            if (poll(&p, 1, write_wait_ms) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return lost_with(EIO);
            continue;
        }
        return lost_with(n < 0 ? error : EIO);
    }
    return written::all;
}

// The recording's mark at the right end of the status row, the last: the readings' row under a
// symbols picture, or else a row of its own below the wanted cells, which were laid out on all
// rows but the last.
void mark_status_row(bool own_row) {
    if (own_row) {
        cell_grid above = std::move(drawer.wanted);
        cells_resize(drawer.wanted, drawer.columns, drawer.rows, black_cell);
        for (int r = 0; r < above.rows && r < drawer.rows - 1; ++r)
            for (int c = 0; c < above.columns && c < drawer.columns; ++c)
                drawer.wanted.at(r, c) = above.at(r, c);
    }
    static const char32_t text[] = U"\u25CF REC ";
    int length = int(std::size(text)) - 1;
    for (int i = 0; i < length && i < drawer.columns; ++i)
        drawer.wanted.at(drawer.rows - 1, drawer.columns - length + i) = {
            uint32_t(text[i]), i == 0 ? 0xFF5555u : 0xFFFFFFu, 0x000000};
}

// One frame from the copy; false when the terminal can no longer be written.
bool frame(screen_copy& copy) {
    if (terminal_flags.resized.exchange(0)) {
        read_terminal_size();
        drawer.whole = true;
    }
    if (terminal_flags.redraw_after_stop.exchange(0)) drawer.whole = true;
    std::string& out = drawer.out;
    out.clear();
    if (copy.mode != drawer.mode_drawn) drawer.whole = true;
    // During a recording the last row is a status row with its mark, below the screen's
    // place, so the picture is laid out on the rows above and nothing of it is covered. A
    // symbols picture with its readings has that row already.
    bool mark = copy.recording && drawer.rows > least_rows && drawer.columns >= least_columns;
    bool readings_row = copy.graphics && drawer.form == terminal_graphics::symbols &&
                        !copy.readings.empty();
    bool own_row = mark && !readings_row;
    if (mark != drawer.mark_drawn) drawer.whole = true;
    bool whole = drawer.whole;
    if (whole) {
        out += "\x1b[0m";
        if (drawer.form == terminal_graphics::kitty) out += "\x1b_Ga=d\x1b\\"; // every picture off
        out += "\x1b[2J";
        drawer.pen = {};
        cells_resize(drawer.shown, drawer.columns, drawer.rows, default_cell);
    }
    int cursor = -1;
    std::string image;
    const int all_rows = drawer.rows;
    if (own_row) --drawer.rows;
    if (drawer.columns < least_columns || drawer.rows < least_rows) {
        want_too_small();
    } else if (!copy.graphics) {
        cursor = want_text(copy);
    } else {
        int top, left, columns, rows;
        if (drawer.form == terminal_graphics::symbols) {
            // The readings in a row under the picture: in symbols the numbers on the screen
            // cannot be read.
            picture_place(top, left, columns, rows, drawer.rows - (readings_row ? 1 : 0));
            if (whole || drawer.picture_cells.columns != drawer.columns ||
                drawer.picture_cells.rows != drawer.rows)
                cells_resize(drawer.picture_cells, drawer.columns, drawer.rows, black_cell);
            if (copy.mode == 6 && !copy.console_text.empty() && columns >= screen_text_columns &&
                rows >= screen_text_rows) {
                want_console_text(copy, top, left, columns, rows);
            } else {
                picture_into_cells(copy.picture.data(), copy.width, copy.height,
                                   drawer.picture_cells, top, left, columns, rows, whole);
                drawer.wanted = drawer.picture_cells;
            }
            if (readings_row)
                for (int c = 0; c < drawer.columns; ++c)
                    drawer.wanted.at(drawer.rows - 1, c) = {
                        size_t(c) < copy.readings.size() ? uint32_t(uint8_t(copy.readings[size_t(c)]))
                                                         : uint32_t(' '),
                        0xAAAAAA, 0x000000};
        } else {
            // One row kept free below: a picture that reached the last row could scroll.
            picture_place(top, left, columns, rows, drawer.rows - 1);
            cells_resize(drawer.wanted, drawer.columns, drawer.rows, black_cell);
            images_of_changes(image, copy, top, left, columns, rows, whole);
        }
    }
    drawer.rows = all_rows;
    if (mark) mark_status_row(own_row);
    drawer.mark_drawn = mark;
    cells_write_changes(out, drawer.shown, drawer.wanted, drawer.truecolor, drawer.pen);
    if (!image.empty()) {
        out += image;
        drawer.pen = {}; // the picture's own colours may be left set
    }
    if (whole) drawer.cursor_visible = cursor < 0; // said again after a clear
    if (cursor >= 0) {
        int r = cursor / 256, c = cursor % 256;
        const terminal_cell& cell = drawer.wanted.at(r, c);
        char move[32];
        std::snprintf(move, sizeof move, "\x1b[%d;%dH", r + 1, c + 1);
        out += move;
        // What the terminal echoes of a typed answer takes the colours of the cell it lands on.
        cells_set_pen(out, cell.foreground, cell.background, drawer.truecolor, drawer.pen);
        if (!drawer.cursor_visible) out += "\x1b[?25h";
        drawer.cursor_visible = true;
    } else if (drawer.cursor_visible) {
        out += "\x1b[?25l";
        drawer.cursor_visible = false;
    }
    drawer.whole = false;
    drawer.mode_drawn = copy.mode;
    if (out.empty()) return true;
    switch (write_frame(out)) {
    case written::all: return true;
    case written::broken_off: drawer.whole = true; return true; // the terminal is unknown now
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
            std::swap(drawer.copy, handover.copy);
            handover.fresh = false;
        }
        uint64_t now = uint64_t(host_clock_ns()), due = terminal_flags.next_frame.load();
        // A new mode (the dialogue back after a display) comes a frame after the last, not
        // after the pause that a large frame earned.
        if (drawer.copy.mode != drawer.mode_drawn) due = std::min(due, last_start + frame_ns);
        if (now < due) {
            struct timespec pause = {0, long(due - now)};
            nanosleep(&pause, nullptr);
            now = uint64_t(host_clock_ns());
        }
        last_start = now;
        terminal_flags.next_frame.store(now + frame_ns);
        if (!frame(drawer.copy)) {
            terminal_flags.drawer_lost.store(1);
            return;
        }
        uint64_t budget = drawer.form == terminal_graphics::symbols ? symbols_bytes_per_second
                                                                      : picture_bytes_per_second;
        uint64_t spacing = uint64_t(drawer.out.size()) * 1000000000ull / budget;
        terminal_flags.next_frame.store(now + std::max(frame_ns, spacing));
        terminal_flags.drawer_idle.store(1);
    }
}
} // namespace

void read_terminal_size() {
    struct winsize w = {};
    if (ioctl(output_fd, TIOCGWINSZ, &w) != 0) w = {};
    drawer.columns = w.ws_col;
    drawer.rows = w.ws_row;
    drawer.cell_width = w.ws_col > 0 && w.ws_xpixel > 0 ? w.ws_xpixel / w.ws_col : 0;
    drawer.cell_height = w.ws_row > 0 && w.ws_ypixel > 0 ? w.ws_ypixel / w.ws_row : 0;
}

// The drawer's own way to the terminal: a descriptor of its own, non-blocking, so that
// standard output (shared with the shell) keeps its modes. Where the terminal cannot be
// opened again, standard output serves, written in small pieces when there is room.
void open_draw_fd() {
    drawer.draw_fd = output_fd;
    drawer.draw_fd_own = false;
    const char* name = ttyname(output_fd);
    if (!name) return;
    int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (!terminal_same_device(fd, output_fd)) {
        close(fd);
        return;
    }
    drawer.draw_fd = fd;
    drawer.draw_fd_own = true;
}

void start_drawer() {
    // The drawer takes no signals: they are the machine's thread's to handle.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    handover.stop = false;
    terminal_flags.drawer_stop.store(0);
    terminal_flags.drawer_idle.store(1);
    terminal_flags.drawer_lost.store(0);
    handover.drawer = std::thread(drawer_main);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void stop_drawer() {
    if (!handover.drawer.joinable()) return;
    terminal_flags.drawer_stop.store(1);
    {
        std::lock_guard<std::mutex> hold(handover.lock);
        handover.stop = true;
    }
    handover.wake.notify_one();
    handover.drawer.join();
}
