/*
 * Runs the built vornal in a temporary folder and turns the PNG snapshots it leaves back into
 * text. read_snapshot maps pixels to palette indices; the text readers then rebuild the bit
 * pattern of each character cell from the pixels of one foreground colour and look it up in the
 * font tables. Pixels of another colour, or outside the picture, count as unlit, while a stray
 * foreground pixel among those compared spoils the match.
 */
#include "e2e_support.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "vornal/ega/text.h"
#include "png_read.h"
#include "program_run.h"
#include "run_folder.h"

namespace fs = std::filesystem;

std::string make_run_folder() {
    std::string pattern = (fs::temp_directory_path() / "vornal-e2e-XXXXXX").string();
    // mkdtemp rewrites its template in place, so it gets a writable, zero-terminated copy. On
    // failure the name returned is empty, which remove_folder ignores.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return "";
    std::string folder = name.data();
    prepare_run_folder(folder, "vornal");
    fs::create_directory(folder + "/snapshots");
    return folder;
}

void remove_folder(const std::string& folder) {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
}

vornal_run run_vornal(const std::string& folder, const std::string& answers,
                      const std::vector<std::pair<std::string, std::string>>& settings) {
    program_run how;
    how.program = built_program("vornal");
    how.argument0 = "vornal";
    how.input = answers;
    how.env = {{"PC_SNAPSHOTS", folder + "/snapshots"}};
    how.env.insert(how.env.end(), settings.begin(), settings.end());
    program_result result = run_built_program(folder, how);
    vornal_run run;
    run.folder = folder;
    run.out = result.out;
    run.err = result.err;
    run.status = result.status;
    if (result.signal) run.err += "\n(ended by signal " + std::to_string(result.signal) + ")";
    if (result.timed_out) run.err += "\n(stopped: it did not end in time)";
    return run;
}

bool read_snapshot(const std::string& path, screen_picture_file& picture) {
    png_picture png;
    if (!read_png(path, png)) return false;
    picture.width = png.width;
    picture.height = png.height;
    // Starting from -1, a pixel of none of the four colours below keeps that value and matches no
    // palette index.
    picture.colour.assign(png.rgb.size(), -1);
    for (size_t i = 0; i < png.rgb.size(); i++) {
        switch (png.rgb[i]) {
        case 0x000000: picture.colour[i] = 0; break;
        case 0x00FF00: picture.colour[i] = 1; break;
        case 0xFF0000: picture.colour[i] = 2; break;
        case 0xFFFF00: picture.colour[i] = 3; break;
        default: break;
        }
    }
    return true;
}

std::string read_large_text(const screen_picture_file& picture, int x, int y, int count,
                            int foreground) {
    std::string text;
    for (int cell = 0; cell < count; cell++) {
        int left = x + 8 * cell;
        uint8_t seen[16];
        for (int j = 0; j < 16; j++) {
            seen[j] = 0;
            // Large glyphs are compared bottom row first: j = 0 is line y + 5 and j = 15 is line y
            // - 10, with bit 0 as the leftmost column.
            int line = y + 5 - j;
            for (int k = 0; k < 8; k++) {
                int px = left + k;
                if (px < 0 || px >= picture.width || line < 0 || line >= picture.height)
                    continue;
                if (picture.at(px, line) == foreground) seen[j] = uint8_t(seen[j] | 1 << k);
            }
        }
        char found = '?';
        // Printable codes first, so a blank cell reads as a space rather than code 0.
        for (int pass = 0; pass < 2 && found == '?'; pass++) {
            for (int c = 0; c < 256; c++) {
                bool printable = c >= 32 && c < 127;
                if (printable != (pass == 0)) continue;
                if (std::memcmp(&large_font[16 * c], seen, 16) == 0) {
                    found = char(c);
                    break;
                }
            }
        }
        text += found;
    }
    return text;
}

char read_small_char(const screen_picture_file& picture, int x, int y, int foreground,
                     int rows) {
    uint8_t seen[9];
    for (int i = 0; i < 9; i++) {
        seen[i] = 0;
        int line = y - 6 + i;
        for (int k = 0; k < 5; k++) {
            int px = x + k;
            if (px < 0 || px >= picture.width || line < 0 || line >= picture.height) continue;
            // Here the leftmost column is the top bit, the reverse of the large font: k = 0 sets
            // 0x80 and k = 4 sets 0x08.
            if (picture.at(px, line) == foreground) seen[i] = uint8_t(seen[i] | 0x80 >> k);
        }
    }
    for (int c = 32; c < 127; c++) {
        bool same = true;
        // The mask 0xF8 keeps the five columns sampled above. With rows at 8 the line y + 2 is
        // left out, because a character stacked at y + 8 has its first row there. rows must not
        // exceed 9, the size of seen.
        for (int i = 0; i < rows && same; i++) same = (small_font[9 * c + i] & 0xF8) == seen[i];
        if (same) return char(c);
    }
    return '?';
}

std::string read_small_text(const screen_picture_file& picture, int x, int y, int count,
                            int foreground) {
    std::string text;
    // Five of each six columns are read; the sixth, between characters, is not checked.
    for (int i = 0; i < count; i++) text += read_small_char(picture, x + 6 * i, y, foreground);
    return text;
}
