// The cells a terminal is sent: only what changed, in the colours asked for; and pictures
// fitted into symbols keep their thin lines and their palette's colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/monitor/terminal/terminal_cells.h"
#include "host/monitor/terminal/terminal_picture.h"

TEST(TerminalCells, OnlyChangedCellsAreWrittenAndNothingWhenUnchanged) {
    cell_grid shown, wanted;
    cells_resize(shown, 80, 25, default_cell);
    cells_resize(wanted, 80, 25, default_cell);
    terminal_pen pen;
    std::string out;
    cells_write_changes(out, shown, wanted, true, pen);
    EXPECT_EQ(out, "");

    wanted.at(3, 10) = {'A', 0xAA0000, 0x0000AA};
    wanted.at(3, 12) = {0x2588, 0xAA0000, 0x0000AA}; // a gap of one cell is written over
    wanted.at(20, 79) = {'z', 0xFFFFFF, 0x000000};
    cells_write_changes(out, shown, wanted, true, pen);
    EXPECT_EQ(out, "\x1b[4;11H\x1b[38;2;170;0;0;48;2;0;0;170mA\x1b[0m \x1b[38;2;170;0;0;48;2;0;0;170m"
                   "\xe2\x96\x88\x1b[21;80H\x1b[38;2;255;255;255;48;2;0;0;0mz");
    EXPECT_TRUE(shown.cells == wanted.cells);

    out.clear();
    cells_write_changes(out, shown, wanted, true, pen);
    EXPECT_EQ(out, "");

    // Without 24-bit colour, the nearest of the sixteen: bright red on blue.
    wanted.at(0, 0) = {'B', 0xFF5555, 0x0000AA};
    cells_write_changes(out, shown, wanted, false, pen);
    EXPECT_EQ(out, "\x1b[1;1H\x1b[91;44mB");
    out.clear();
    wanted.at(0, 0) = {'B', 0xAA5500, 0x555555}; // the adapter's brown on dark grey
    cells_write_changes(out, shown, wanted, false, pen);
    EXPECT_EQ(out, "\x1b[1;1H\x1b[33;100mB");
    // Control characters never reach the terminal as such.
    out.clear();
    wanted.at(0, 1) = {0x1B, 0xFF5555, 0x0000AA};
    cells_write_changes(out, shown, wanted, false, pen);
    EXPECT_EQ(out, "\x1b[1;2H\x1b[91;44m ");
}

// A block symbol and its complement in swapped colours look the same, as do a space and a
// full block of one colour: no cell is written again for that, and each is written in the
// form that leaves the pen as it is.
TEST(TerminalCells, CellsThatLookTheSameAreNotWrittenAgain) {
    const uint32_t green = 0x00FF00, black = 0x000000;
    cell_grid shown, wanted;
    cells_resize(shown, 10, 1, default_cell);
    cells_resize(wanted, 10, 1, default_cell);
    terminal_pen pen;
    std::string out;
    wanted.at(0, 0) = {0x2584, green, black}; // lower half, green under black
    wanted.at(0, 1) = {0x2580, black, green}; // the same cell drawn the other way round
    wanted.at(0, 2) = {0x2588, green, 0xFF0000}; // all green: the background is not shown
    wanted.at(0, 3) = {0x1FB00, green, black};   // sextant 1: its complement is sextant 23456
    cells_write_changes(out, shown, wanted, true, pen);
    EXPECT_EQ(out, "\x1b[1;1H\x1b[38;2;0;255;0;48;2;0;0;0m\xe2\x96\x84\xe2\x96\x84\xe2\x96\x88"
                   "\xf0\x9f\xac\x80");
    out.clear();
    cell_grid same = wanted;
    same.at(0, 0) = {0x2580, black, green};
    same.at(0, 2) = {' ', 0xAAAAAA, green};
    same.at(0, 3) = {0x1FB3B, black, green}; // sextant 23456
    cells_write_changes(out, shown, same, true, pen);
    EXPECT_EQ(out, "");
}

TEST(TerminalPicture, OnePixelLinesAndPaletteColoursSurviveTheFitting) {
    for (terminal_symbols set : {terminal_symbols::quadrants, terminal_symbols::sextants}) {
    SCOPED_TRACE(set == terminal_symbols::quadrants ? "quadrants" : "sextants");
    picture_set_symbols(set);
    // 640 x 350, black, a red frame one pixel wide and one green column at x = 264.
    const uint32_t red = 0xFF0000, green = 0x00FF00;
    std::vector<uint32_t> screen(640 * 350, 0);
    for (int x = 0; x < 640; ++x) screen[x] = screen[349 * 640 + x] = red;
    for (int y = 0; y < 350; ++y) screen[size_t(y) * 640] = screen[size_t(y) * 640 + 639] = red;
    for (int y = 44; y < 300; ++y) screen[size_t(y) * 640 + 264] = green;
    cell_grid grid;
    cells_resize(grid, 100, 40, default_cell);
    picture_into_cells(screen.data(), 640, 350, grid, 1, 0, 100, 38, true);
    auto shows = [&](int row, int column, uint32_t colour) {
        const terminal_cell& c = grid.at(row, column);
        return c.background == colour || (c.character != ' ' && c.foreground == colour);
    };
    for (int c = 0; c < 100; ++c) {
        EXPECT_TRUE(shows(1, c, red)) << "top of the frame, column " << c;
        EXPECT_TRUE(shows(38, c, red)) << "bottom of the frame, column " << c;
    }
    for (int r = 1; r <= 38; ++r) EXPECT_TRUE(shows(r, 0, red) && shows(r, 99, red)) << r;
    for (int r = 7; r <= 32; ++r) EXPECT_TRUE(shows(r, 41, green)) << "row " << r;
    for (int r = 7; r <= 32; ++r) EXPECT_EQ(grid.at(r, 50).background, 0u) << "row " << r;
    EXPECT_EQ(grid.at(0, 41).background, terminal_default_colour) << "outside the picture";

    // The same screen again: nothing to work out; one pixel more: only its cell changes.
    cell_grid before = grid;
    picture_into_cells(screen.data(), 640, 350, grid, 1, 0, 100, 38, false);
    EXPECT_TRUE(grid.cells == before.cells);
    screen[size_t(200) * 640 + 500] = green;
    picture_into_cells(screen.data(), 640, 350, grid, 1, 0, 100, 38, false);
    int changed = 0;
    for (size_t i = 0; i < grid.cells.size(); ++i) changed += !(grid.cells[i] == before.cells[i]);
    EXPECT_EQ(changed, 1);
    if (set == terminal_symbols::quadrants) {
        for (const terminal_cell& c : grid.cells) EXPECT_LT(c.character, 0x1FB00u) << "a sextant";
    }
    }
}
