// The picture in kitty or sixel form, in tiles: only the tiles whose pixels changed go out.
#include "monitor/terminal/terminal_tiles.h"

#include "monitor/terminal/terminal_picture.h"
#include "monitor/terminal/terminal_sixel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The picture goes out in tiles of whole cells, each one image, and only the tiles whose
// pixels changed. A sixel image is drawn in strips of six pixels: a tile is as many rows as
// make its height a multiple of six, so that no strip reaches into the tile below. Sixel
// tiles are cut from the picture as the terminal shows it, scaled to its cells' pixels in
// the screen's own colours. A kitty tile first takes away the picture of the tile before it
// in its place (the one at its first cell: tiles never overlap), so that none pile up.
void images_of_changes(std::string& image, const screen_copy& copy, int top, int left,
                       int columns, int rows, bool whole) {
    constexpr int tile_columns = 8;
    int w = copy.width, h = copy.height;
    bool sixel = drawer.form == terminal_graphics::sixel;
    // A terminal that does not say its cell's pixels is taken to have small cells: a sixel
    // picture then comes out smaller than its place, never beyond it.
    int cw = drawer.cell_width > 0 ? drawer.cell_width : 6;
    int ch = drawer.cell_height > 0 ? drawer.cell_height : 12;
    if (!sixel) {
        // Kitty scales a picture into the cells it is given: the screen's own pixels serve.
        cw = std::max(1, (w + columns - 1) / columns);
        ch = std::max(1, (w * 3 / 4 + rows - 1) / rows);
    }
    int tile_rows = 1;
    if (sixel)
        while ((tile_rows * ch) % 6 != 0) ++tile_rows;
    else
        tile_rows = 2;
    if (sixel) {
        // The palette of the frame before: its colours keep their numbers.
        drawer.sixel_now.palette = drawer.sixel_was.palette;
        sixel_scale(copy.picture.data(), w, h, columns * cw, rows * ch, drawer.sixel_now);
        if (drawer.sixel_was.width != drawer.sixel_now.width ||
            drawer.sixel_was.height != drawer.sixel_now.height)
            whole = true;
    } else {
        size_t size = size_t(w) * size_t(h);
        if (drawer.picture_was.size() != size) whole = true;
        if (whole) drawer.picture_was.assign(size, 0xFF000000u);
    }
    for (int r0 = 0; r0 < rows; r0 += tile_rows) {
        int r1 = std::min(rows, r0 + tile_rows);
        for (int c0 = 0; c0 < columns; c0 += tile_columns) {
            int c1 = std::min(columns, c0 + tile_columns);
            bool same = !whole;
            if (sixel) {
                const sixel_picture& now = drawer.sixel_now;
                for (int y = r0 * ch; y < r1 * ch && same; ++y) {
                    size_t at = size_t(y) * size_t(now.width);
                    same = std::memcmp(now.indices.data() + at + size_t(c0 * cw),
                                       drawer.sixel_was.indices.data() + at + size_t(c0 * cw),
                                       size_t((c1 - c0) * cw)) == 0;
                }
            } else {
                int y0 = int(int64_t(r0) * h / rows), y1 = int(int64_t(r1) * h / rows);
                int x0 = int(int64_t(c0) * w / columns), x1 = int(int64_t(c1) * w / columns);
                if (y1 <= y0 || x1 <= x0) continue;
                for (int y = y0; y < y1 && same; ++y) {
                    size_t at = size_t(y) * size_t(w);
                    same = std::equal(copy.picture.begin() + long(at + size_t(x0)),
                                      copy.picture.begin() + long(at + size_t(x1)),
                                      drawer.picture_was.begin() + long(at + size_t(x0)));
                }
            }
            if (same) continue;
            char move[64];
            if (!sixel) {
                std::snprintf(move, sizeof move, "\x1b_Ga=d,d=p,x=%d,y=%d,q=2\x1b\\",
                              left + c0 + 1, top + r0 + 1);
                image += move;
            }
            std::snprintf(move, sizeof move, "\x1b[%d;%dH", top + r0 + 1, left + c0 + 1);
            image += move;
            if (sixel) {
                sixel_image(image, drawer.sixel_now, c0 * cw, r0 * ch, (c1 - c0) * cw, (r1 - r0) * ch);
            } else {
                int y0 = int(int64_t(r0) * h / rows), y1 = int(int64_t(r1) * h / rows);
                int x0 = int(int64_t(c0) * w / columns), x1 = int(int64_t(c1) * w / columns);
                picture_as_kitty(image, copy.picture.data() + size_t(y0) * size_t(w) + size_t(x0), w,
                                 x1 - x0, y1 - y0, c1 - c0, r1 - r0, cw, ch);
            }
        }
    }
    if (sixel) std::swap(drawer.sixel_was, drawer.sixel_now);
    else drawer.picture_was = copy.picture;
}
