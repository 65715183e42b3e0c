// The terminal monitor's records, shared by its parts: the session (terminal_monitor.cpp),
// what the screen should show (terminal_layout.cpp), the pictures in tiles
// (terminal_tiles.cpp) and the drawer's thread (terminal_drawer.cpp).
#pragma once
#include "monitor/terminal/terminal_cells.h"
#include "monitor/terminal/terminal_graphics.h"
#include "monitor/terminal/terminal_sixel.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

constexpr uint64_t frame_ns = 1000000000ull / 30; // at most 30 frames a second
constexpr int least_columns = 40, least_rows = 12;
constexpr int output_fd = STDOUT_FILENO;
constexpr int write_wait_ms = 20; // the longest the drawer waits for room before it looks up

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
    std::string readings; // graphics modes: the readings' line, a row under a symbols picture
    bool recording = false; // a recording runs: its mark in the status row
};

// The drawer's own.
struct drawer_record {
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
    bool mark_drawn = false;    // the status row with the recording's mark is shown
    screen_copy copy;
    std::vector<uint32_t> picture_was; // kitty: the pixels as last sent
    sixel_picture sixel_now, sixel_was;
    cell_grid picture_cells;           // the picture in symbols, before any text over it
    std::string out;
    int draw_fd = -1;                  // the terminal, opened non-blocking for the drawer
    bool draw_fd_own = false;
};
extern drawer_record drawer;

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
    bool recording_handed = false;
};
extern handover_record handover;

// What the poll points, the drawer and the signal handlers share (lock-free atomics are
// async-signal-safe).
struct terminal_flags_record {
    std::atomic<int> drawer_idle{1};       // the drawer waits for a screen
    std::atomic<uint64_t> next_frame{0};   // the drawer starts no frame before this
    std::atomic<int> drawer_lost{0};       // the terminal could no longer be written
    std::atomic<int> drawer_lost_error{0}; // the errno of the write that found it so
    std::atomic<int> drawer_stop{0};
    std::atomic<int> entered{0};           // the alternate screen is entered now
    std::atomic<int> entries{0};           // times it was entered: a frame of an earlier one stops
    std::atomic<int> writing{0};           // the drawer is inside a write call
    std::atomic<int> resized{0};           // SIGWINCH since the last frame
    std::atomic<int> redraw_after_stop{0};
};
extern terminal_flags_record terminal_flags;
