// Reading vornal's screens back from its snapshots: the palette's colours and both fonts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A snapshot as colour indices of the analyser palette (0 black, 1 green, 2 red, 3 yellow;
// anything else -1).
struct screen_picture_file {
    int width = 0;
    int height = 0;
    std::vector<int> colour;
    int at(int x, int y) const { return colour[size_t(y) * size_t(width) + size_t(x)]; }
};
bool read_snapshot(const std::string& path, screen_picture_file& picture);

// The large-font text of count cells at text position (x, y): each cell matched against
// the font, '?' where no glyph fits.
std::string read_large_text(const screen_picture_file& picture, int x, int y, int count,
                            int foreground);

// One small-font character drawn at (x, y) (glyph rows y - 6 .. y + 2, columns x .. x + 4),
// matched against the printable glyphs in its first rows (9 for the whole glyph; 8 where a
// character stands just below, as in the stacked labels); '?' where none fits.
char read_small_char(const screen_picture_file& picture, int x, int y, int foreground,
                     int rows = 9);
// count small-font characters from (x, y), 6 columns apart, as gprintf_small places them.
std::string read_small_text(const screen_picture_file& picture, int x, int y, int count,
                            int foreground);
