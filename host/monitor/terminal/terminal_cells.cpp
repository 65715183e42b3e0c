// Cell grids and their changes as terminal output.
#include "monitor/terminal/terminal_cells.h"

#include <cstdio>

namespace {
// Unchanged cells between two changed ones that are written again rather than jumped over:
// a cursor move costs about as much.
constexpr int rewrite_gap = 3;

void put_number(std::string& out, unsigned value) {
    char digits[12];
    int n = std::snprintf(digits, sizeof digits, "%u", value);
    out.append(digits, size_t(n));
}

void put_move(std::string& out, int row, int column) {
    out += "\x1b[";
    put_number(out, unsigned(row + 1));
    out += ';';
    put_number(out, unsigned(column + 1));
    out += 'H';
}

// The block symbol that looks the same with foreground and background swapped (quadrants,
// half blocks, sextants, the space and the full block); 0 for any other character.
uint32_t complement_of(uint32_t c) {
    switch (c) {
    case ' ': return 0x2588;
    case 0x2588: return ' ';
    case 0x2580: return 0x2584;
    case 0x2584: return 0x2580;
    case 0x258C: return 0x2590;
    case 0x2590: return 0x258C;
    case 0x2598: return 0x259F;
    case 0x259F: return 0x2598;
    case 0x259D: return 0x2599;
    case 0x2599: return 0x259D;
    case 0x2596: return 0x259C;
    case 0x259C: return 0x2596;
    case 0x2597: return 0x259B;
    case 0x259B: return 0x2597;
    case 0x259A: return 0x259E;
    case 0x259E: return 0x259A;
    default: break;
    }
    if (c < 0x1FB00 || c > 0x1FB3B) return 0;
    // Sextants: six parts, the patterns 1-62 but for the two halves (21 and 42), in order.
    uint32_t pattern = c - 0x1FB00 + 1;
    if (pattern >= 21) ++pattern;
    if (pattern >= 42) ++pattern;
    uint32_t other = 63 - pattern;
    if (other == 21) return 0x258C;
    if (other == 42) return 0x2590;
    return 0x1FB00 + other - 1 - (other > 21) - (other > 42);
}

bool plain_colours(const terminal_cell& c) {
    return c.foreground != terminal_default_colour && c.background != terminal_default_colour;
}

// The cell as it looks: a cell of one colour as a space in it, a symbol as the one of it and
// its complement with the lower code.
terminal_cell look_of(const terminal_cell& c) {
    if (!plain_colours(c)) return c;
    if (c.character == ' ') return {' ', 0, c.background};
    if (c.character == 0x2588 || c.foreground == c.background) {
        if (c.character == 0x2588 || complement_of(c.character) != 0) return {' ', 0, c.foreground};
        return c;
    }
    uint32_t other = complement_of(c.character);
    if (other != 0 && other < c.character) return {other, c.background, c.foreground};
    return c;
}

// Writes the cell in whichever of its forms needs the fewest colour changes of the pen: a
// symbol or its complement with the colours swapped, and no change for a colour that the
// cell does not show (a space's foreground, a full block's background).
void put_cell(std::string& out, const terminal_cell& cell, bool truecolor, terminal_pen& pen) {
    if (!plain_colours(cell) || !pen.known || pen.foreground == terminal_default_colour ||
        pen.background == terminal_default_colour) {
        cells_set_pen(out, cell.foreground, cell.background, truecolor, pen);
        cells_put_utf8(out, cell.character);
        return;
    }
    struct form {
        uint32_t character, foreground, background;
    };
    form forms[2] = {{cell.character, cell.foreground, cell.background}, {0, 0, 0}};
    int count = 1;
    if (uint32_t other = complement_of(cell.character))
        forms[count++] = {other, cell.background, cell.foreground};
    int best = 0, best_cost = 3;
    for (int i = 0; i < count; ++i) {
        form& f = forms[i];
        bool uniform = cell.foreground == cell.background;
        if (f.character == ' ' || (uniform && f.character != 0x2588)) f.foreground = pen.foreground;
        if (f.character == 0x2588) f.background = pen.background;
        int cost = (f.foreground != pen.foreground) + (f.background != pen.background);
        if (cost < best_cost) best = i, best_cost = cost;
    }
    cells_set_pen(out, forms[best].foreground, forms[best].background, truecolor, pen);
    cells_put_utf8(out, forms[best].character);
}

void put_rgb(std::string& out, uint32_t rgb) {
    put_number(out, (rgb >> 16) & 0xFF);
    out += ';';
    put_number(out, (rgb >> 8) & 0xFF);
    out += ';';
    put_number(out, rgb & 0xFF);
}
} // namespace

void cells_resize(cell_grid& grid, int columns, int rows, terminal_cell fill) {
    grid.columns = columns > 0 ? columns : 0;
    grid.rows = rows > 0 ? rows : 0;
    grid.cells.assign(size_t(grid.columns) * size_t(grid.rows), fill);
}

int cells_ansi_colour(uint32_t rgb) {
    // The adapter's brown lies as near red as yellow; terminals show their yellow as brown.
    if (rgb == 0xAA5500) return 3;
    int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    int best = 0;
    long best_distance = -1;
    for (int i = 0; i < 16; ++i) {
        int level = i < 8 ? 0xAA : 0xFF, base = i < 8 ? 0 : 0x55;
        int cr = (i & 1) ? level : base, cg = (i & 2) ? level : base, cb = (i & 4) ? level : base;
        if (i == 7) cr = cg = cb = 0xAA;
        if (i == 8) cr = cg = cb = 0x55;
        long d = long(r - cr) * (r - cr) + long(g - cg) * (g - cg) + long(b - cb) * (b - cb);
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

void cells_set_pen(std::string& out, uint32_t foreground, uint32_t background, bool truecolor,
                   terminal_pen& pen) {
    bool fg = !pen.known || pen.foreground != foreground;
    bool bg = !pen.known || pen.background != background;
    if (!fg && !bg) return;
    out += "\x1b[";
    if (foreground == terminal_default_colour || background == terminal_default_colour) {
        out += "0m"; // the terminal's own colours, then any of ours on top
        pen = {true, terminal_default_colour, terminal_default_colour};
        if (foreground == terminal_default_colour && background == terminal_default_colour) return;
        out += "\x1b[";
        fg = foreground != terminal_default_colour;
        bg = background != terminal_default_colour;
    }
    if (truecolor) {
        if (fg) {
            out += "38;2;";
            put_rgb(out, foreground);
        }
        if (fg && bg) out += ';';
        if (bg) {
            out += "48;2;";
            put_rgb(out, background);
        }
    } else {
        int f = cells_ansi_colour(foreground), b = cells_ansi_colour(background);
        if (fg) put_number(out, unsigned(f < 8 ? 30 + f : 90 + f - 8));
        if (fg && bg) out += ';';
        if (bg) put_number(out, unsigned(b < 8 ? 40 + b : 100 + b - 8));
    }
    out += 'm';
    pen = {true, foreground, background};
}

void cells_put_utf8(std::string& out, uint32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c > 0x10FFFF ||
        (c >= 0xD800 && c < 0xE000))
        c = ' '; // nothing that the terminal would take as a control
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void cells_write_changes(std::string& out, cell_grid& shown, const cell_grid& wanted,
                         bool truecolor, terminal_pen& pen) {
    if (shown.columns != wanted.columns || shown.rows != wanted.rows) return;
    for (int row = 0; row < wanted.rows; ++row) {
        int column = 0, cursor = -1; // where the terminal's cursor stands on this row
        while (column < wanted.columns) {
            if (look_of(shown.at(row, column)) == look_of(wanted.at(row, column))) {
                ++column;
                continue;
            }
            // The run of changed cells, with short gaps of unchanged ones inside it.
            int end = column + 1, last_changed = column;
            while (end < wanted.columns && end - last_changed <= rewrite_gap) {
                if (!(look_of(shown.at(row, end)) == look_of(wanted.at(row, end)))) last_changed = end;
                ++end;
            }
            if (cursor != column) put_move(out, row, column);
            for (int c = column; c <= last_changed; ++c) {
                put_cell(out, wanted.at(row, c), truecolor, pen);
                shown.at(row, c) = wanted.at(row, c);
            }
            cursor = last_changed + 1;
            column = last_changed + 1;
        }
    }
}
