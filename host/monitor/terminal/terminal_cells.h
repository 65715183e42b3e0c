// The terminal's screen as a grid of character cells, and the bytes that bring a terminal
// from what it shows to what it should show: only the cells that differ are written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct terminal_cell {
    uint32_t character; // Unicode, one column wide
    uint32_t foreground; // 0x00RRGGBB
    uint32_t background;
    bool operator==(const terminal_cell&) const = default;
};

struct cell_grid {
    int columns = 0, rows = 0;
    std::vector<terminal_cell> cells; // row by row
    terminal_cell& at(int row, int column) { return cells[size_t(row) * size_t(columns) + size_t(column)]; }
    const terminal_cell& at(int row, int column) const {
        return cells[size_t(row) * size_t(columns) + size_t(column)];
    }
};

// The terminal's own colours (what a clear leaves), as a foreground or background.
constexpr uint32_t terminal_default_colour = 0x01000000;
constexpr terminal_cell default_cell = {' ', terminal_default_colour, terminal_default_colour};

void cells_resize(cell_grid& grid, int columns, int rows, terminal_cell fill);

// The colours the terminal's pen holds; unknown after anything else wrote to the terminal.
struct terminal_pen {
    bool known = false;
    uint32_t foreground = 0, background = 0;
};

// Appends the bytes that turn shown into wanted (both the same size) and makes shown equal to
// it. Colours are 24-bit or the nearest of the 16 ANSI colours. Cells that look the same (a
// block symbol and its complement in swapped colours, a space and a full block) count as
// the same, and each cell goes out in the form that changes the fewest colours.
void cells_write_changes(std::string& out, cell_grid& shown, const cell_grid& wanted,
                         bool truecolor, terminal_pen& pen);
// Sets the pen (for what the terminal itself echoes at the cursor).
void cells_set_pen(std::string& out, uint32_t foreground, uint32_t background, bool truecolor,
                   terminal_pen& pen);
// The nearest of the 16 ANSI colours (0-7 normal, 8-15 bright; red 1, green 2, blue 4).
int cells_ansi_colour(uint32_t rgb);
// Appends one character as UTF-8.
void cells_put_utf8(std::string& out, uint32_t character);
