// What the terminal should show, cell by cell: the text screen, the symbols of a graphics
// screen with the console's text over it, the picture's place, and the word that the terminal
// is too small.
#include "monitor/terminal/terminal_layout.h"

#include "machine.h"
#include "pc/cp437.h"
#include "pc/font_8x8.h"
#include "pc/screen.h"
#include "monitor/terminal/terminal_picture.h"

#include <algorithm>
#include <cstdio>

namespace {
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
} // namespace

void want_too_small() {
    cells_resize(drawer.wanted, drawer.columns, drawer.rows, default_cell);
    char line[160];
    std::snprintf(line, sizeof line, "Terminal too small: %d x %d cells, the screen needs at least "
                  "%d x %d. %s goes on running.", drawer.columns, drawer.rows, least_columns,
                  least_rows, machine_program_name());
    put_text(drawer.wanted, line);
}

// The 80 x 25 cells centred on black; a terminal smaller than that shows the part around the
// cursor. Returns the cursor's cell on the terminal, -1 when it is not shown there.
int want_text(const screen_copy& copy) {
    int rows = std::min(drawer.rows, screen_text_rows);
    int columns = std::min(drawer.columns, screen_text_columns);
    int top_on = (drawer.rows - rows) / 2, left_on = (drawer.columns - columns) / 2;
    cells_resize(drawer.wanted, drawer.columns, drawer.rows, black_cell);
    int cursor_row = copy.cursor_row, cursor_column = copy.cursor_column;
    int top = std::clamp(cursor_row - rows + 1, 0, screen_text_rows - rows);
    int left = std::clamp(cursor_column - columns + 1, 0, screen_text_columns - columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            drawer.wanted.at(top_on + r, left_on + c) =
                copy.text[size_t(top + r) * screen_text_columns + size_t(left + c)];
    int r = cursor_row - top, c = cursor_column - left;
    if (!copy.cursor_shown || r < 0 || r >= rows || c < 0 || c >= columns) return -1;
    return (top_on + r) * 256 + left_on + c;
}

// The picture's place, in cells, centred: at 4:3, or the whole terminal with fill. Without
// pixel sizes from the terminal a cell is taken as twice as high as it is wide.
void picture_place(int& top, int& left, int& columns, int& rows, int rows_free) {
    double cw = drawer.cell_width > 0 ? drawer.cell_width : 1.0;
    double ch = drawer.cell_height > 0 ? drawer.cell_height : 2.0;
    columns = drawer.columns;
    rows = drawer.fill ? rows_free : int(columns * cw * 3.0 / (4.0 * ch) + 0.5);
    if (rows > rows_free) {
        rows = rows_free;
        columns = std::min(drawer.columns, int(rows * ch * 4.0 / (3.0 * cw) + 0.5));
    }
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    top = (rows_free - rows) / 2;
    left = (drawer.columns - columns) / 2;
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
    picture_into_cells(copy.picture.data(), w, h, drawer.picture_cells, top, left, columns, rows,
                       drawer.whole);
    drawer.wanted = drawer.picture_cells;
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
                    drawer.wanted.at(top + row, left + cell) = {character, g.fg, g.bg};
                }
            }
            c = c_end;
        }
    }
}
