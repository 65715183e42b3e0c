// Running the built vornal in a scratch folder and reading the pictures it leaves.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct vornal_run {
    std::string folder; // scratch folder: board.def, fft512.hex, snapshots/
    std::string out;    // standard output
    std::string err;    // standard error
    int status = -1;    // exit status, or -1 when it did not end by itself
};

// A fresh scratch folder with board.def (d000, 300, 25e6) and the generated fft512.hex.
std::string make_run_folder();
// Runs vornal in folder with answers on standard input and the machine settings given
// (PC_DISPLAY=none and DSPBOARD_PACE=fast unless overridden, PC_SNAPSHOTS=folder/snapshots).
vornal_run run_vornal(const std::string& folder, const std::string& answers,
                      const std::vector<std::pair<std::string, std::string>>& settings);
void remove_folder(const std::string& folder);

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
