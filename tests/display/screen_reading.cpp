/*
 * Turns a saved snapshot back into text that tests can compare. A PNG's colours first become
 * palette indices; the text readers then rebuild each cell's bit pattern from the pixels of one
 * foreground colour and look for an identical glyph in the program's own font tables. Matching is
 * exact, so one stray or missing foreground pixel spoils a cell, while pixels of other colours
 * count as background.
 */
#include "screen_reading.h"

#include <cstring>

#include "vornal/ega/text.h"
#include "png_read.h"

bool read_snapshot(const std::string& path, screen_picture_file& picture) {
    png_picture png;
    if (!read_png(path, png)) return false;
    picture.width = png.width;
    picture.height = png.height;
    // Everything starts at -1, so a colour outside the four cases below keeps that mark.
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
            // Glyph bytes run from the bottom row up: at y = 32, byte 0 is row 37 and byte 15 is
            // row 22.
            int line = y + 5 - j;
            for (int k = 0; k < 8; k++) {
                int px = left + k;
                // at() does no bounds check; pixels off the picture stay unset.
                if (px < 0 || px >= picture.width || line < 0 || line >= picture.height)
                    continue;
                // Bit 0 is the leftmost column here, whereas the small font has its leftmost
                // column in 0x80.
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
            if (picture.at(px, line) == foreground) seen[i] = uint8_t(seen[i] | 0x80 >> k);
        }
    }
    for (int c = 32; c < 127; c++) {
        bool same = true;
        // Only the top five bits hold glyph columns, hence the mask; if glyphs agree in the
        // compared rows, the lowest code wins.
        for (int i = 0; i < rows && same; i++) same = (small_font[9 * c + i] & 0xF8) == seen[i];
        if (same) return char(c);
    }
    return '?';
}

std::string read_small_text(const screen_picture_file& picture, int x, int y, int count,
                            int foreground) {
    std::string text;
    for (int i = 0; i < count; i++) text += read_small_char(picture, x + 6 * i, y, foreground);
    return text;
}
