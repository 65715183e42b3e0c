// Pictures through libchafa. For symbols the screen is first brought to exactly eight by
// eight pixels a cell (chafa's own cell), each of them the brightest screen pixel it covers:
// a one-pixel line or a narrow peak of the spectrum never falls between two samples, and the
// palette's colours come through unmixed. Each band of cell rows then has pixels of its own,
// so a band worked out again gives what the whole would have given.
#include "pc/terminal_picture.h"

#include <algorithm>
#include <chafa.h>
#include <cstring>
#include <vector>

namespace {
constexpr int cell_pixels = 8;

struct symbols_record {
    ChafaSymbolMap* symbols = nullptr;
    ChafaCanvasConfig* config = nullptr;
    std::vector<uint8_t> now, was; // the fitted picture, RGB8, this time and last time
    int width = 0, height = 0;     // of the fitted picture
};
symbols_record symbols;

void symbols_ready() {
    if (symbols.config) return;
    chafa_set_n_threads(1); // a band is small work: threads would cost more than they save
    symbols.symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols.symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_SPACE |
                                                                  CHAFA_SYMBOL_TAG_SOLID |
                                                                  CHAFA_SYMBOL_TAG_BLOCK |
                                                                  CHAFA_SYMBOL_TAG_SEXTANT));
    chafa_symbol_map_remove_by_tags(symbols.symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_WIDE |
                                                                     CHAFA_SYMBOL_TAG_AMBIGUOUS));
    symbols.config = chafa_canvas_config_new();
    chafa_canvas_config_set_canvas_mode(symbols.config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_pixel_mode(symbols.config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_symbol_map(symbols.config, symbols.symbols);
    chafa_canvas_config_set_dither_mode(symbols.config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(symbols.config, FALSE);
    chafa_canvas_config_set_work_factor(symbols.config, 0.3f);
    // The median of the pixels under each part of a symbol: a colour of the palette itself.
    chafa_canvas_config_set_color_extractor(symbols.config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
}

inline int brightness(uint32_t rgb) {
    return int((rgb >> 16) & 0xFF) + int((rgb >> 8) & 0xFF) + int(rgb & 0xFF);
}

// The picture at out_w x out_h: each output pixel the brightest of the screen pixels it
// covers (at least the one under its corner).
void fit(const uint32_t* rgb, int width, int height, int out_w, int out_h, uint8_t* out) {
    std::vector<int> x_first(size_t(out_w) + 1);
    for (int x = 0; x <= out_w; ++x) x_first[size_t(x)] = int(int64_t(x) * width / out_w);
    for (int y = 0; y < out_h; ++y) {
        int y0 = int(int64_t(y) * height / out_h), y1 = int(int64_t(y + 1) * height / out_h);
        if (y1 <= y0) y1 = y0 + 1;
        for (int x = 0; x < out_w; ++x) {
            int x0 = x_first[size_t(x)], x1 = std::max(x_first[size_t(x) + 1], x0 + 1);
            uint32_t best = rgb[size_t(y0) * size_t(width) + size_t(x0)];
            int best_level = brightness(best);
            for (int sy = y0; sy < y1; ++sy) {
                const uint32_t* row = rgb + size_t(sy) * size_t(width);
                for (int sx = x0; sx < x1; ++sx)
                    if (row[sx] != best && brightness(row[sx]) > best_level) {
                        best = row[sx];
                        best_level = brightness(best);
                    }
            }
            *out++ = uint8_t(best >> 16);
            *out++ = uint8_t(best >> 8);
            *out++ = uint8_t(best);
        }
    }
}

void draw_band(cell_grid& grid, int top, int left, int columns, int first_row, int band_rows) {
    chafa_canvas_config_set_geometry(symbols.config, columns, band_rows);
    ChafaCanvas* canvas = chafa_canvas_new(symbols.config);
    if (!canvas) return;
    size_t stride = size_t(symbols.width) * 3;
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8,
                                 symbols.now.data() + size_t(first_row) * cell_pixels * stride,
                                 symbols.width, band_rows * cell_pixels, gint(stride));
    for (int r = 0; r < band_rows; ++r)
        for (int c = 0; c < columns; ++c) {
            gint fg = 0, bg = 0;
            chafa_canvas_get_colors_at(canvas, c, r, &fg, &bg);
            terminal_cell& cell = grid.at(top + first_row + r, left + c);
            cell.character = chafa_canvas_get_char_at(canvas, c, r);
            cell.foreground = fg < 0 ? 0 : uint32_t(fg) & 0xFFFFFF;
            cell.background = bg < 0 ? 0 : uint32_t(bg) & 0xFFFFFF;
        }
    chafa_canvas_unref(canvas);
}
} // namespace

void picture_into_cells(const uint32_t* rgb, int width, int height, cell_grid& grid, int top,
                        int left, int columns, int rows, bool whole) {
    if (columns <= 0 || rows <= 0 || width <= 0 || height <= 0) return;
    if (top < 0 || left < 0 || top + rows > grid.rows || left + columns > grid.columns) return;
    symbols_ready();
    int out_w = columns * cell_pixels, out_h = rows * cell_pixels;
    if (out_w != symbols.width || out_h != symbols.height) {
        symbols.width = out_w;
        symbols.height = out_h;
        symbols.was.clear();
        whole = true;
    }
    symbols.now.resize(size_t(out_w) * size_t(out_h) * 3);
    fit(rgb, width, height, out_w, out_h, symbols.now.data());
    size_t band_bytes = size_t(out_w) * 3 * cell_pixels;
    auto changed = [&](int row) {
        return whole || std::memcmp(symbols.now.data() + size_t(row) * band_bytes,
                                    symbols.was.data() + size_t(row) * band_bytes, band_bytes) != 0;
    };
    for (int row = 0; row < rows;) {
        if (!changed(row)) {
            ++row;
            continue;
        }
        int end = row + 1;
        while (end < rows && changed(end)) ++end;
        draw_band(grid, top, left, columns, row, end - row);
        row = end;
    }
    symbols.was.swap(symbols.now);
}

void picture_as_image(std::string& out, const uint32_t* rgb, int width, int height, int columns,
                      int rows, int cell_width, int cell_height, picture_kind kind) {
    if (columns <= 0 || rows <= 0 || width <= 0 || height <= 0) return;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        pixels[3 * i] = uint8_t(rgb[i] >> 16);
        pixels[3 * i + 1] = uint8_t(rgb[i] >> 8);
        pixels[3 * i + 2] = uint8_t(rgb[i]);
    }
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_pixel_mode(config, kind == picture_kind::sixel ? CHAFA_PIXEL_MODE_SIXELS
                                                                           : CHAFA_PIXEL_MODE_KITTY);
    chafa_canvas_config_set_geometry(config, columns, rows);
    chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    if (canvas) {
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, pixels.data(), width, height,
                                     width * 3);
        ChafaTermDb* db = chafa_term_db_get_default();
        ChafaTermInfo* info = chafa_term_db_get_fallback_info(db);
        GString* text = chafa_canvas_print(canvas, info);
        out.append(text->str, text->len);
        g_string_free(text, TRUE);
        chafa_term_info_unref(info);
        chafa_canvas_unref(canvas);
    }
    chafa_canvas_config_unref(config);
}
