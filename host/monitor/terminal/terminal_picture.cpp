// Pictures through libchafa. For symbols the screen is first brought to exactly eight by
// eight pixels a cell (chafa's own cell) in parts as the symbol set divides a cell (two by
// three for sextants, two by two otherwise), each the brightest screen pixel it covers: a one-pixel line or a narrow peak of the spectrum never falls between two
// samples, and the palette's colours come through unmixed. Each cell then has pixels of its own, and only a
// cell whose pixels changed is worked out again.
#include "monitor/terminal/terminal_picture.h"

#include <algorithm>
#include <chafa.h>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {
constexpr int cell_pixels = 8;

struct symbols_record {
    ChafaSymbolMap* symbols = nullptr;
    ChafaCanvasConfig* config = nullptr;
    std::vector<uint32_t> source; // the screen as last fitted
    int source_width = 0;
    std::vector<uint8_t> row_changed; // per screen row
    std::vector<int> x_first;
    std::vector<uint32_t> line; // the brightest of the screen rows under one output row
    std::vector<uint8_t> fitted;       // the fitted picture, RGB8
    std::vector<uint8_t> cell_changed; // per cell of it, since the symbols were last worked out
    int width = 0, height = 0;         // of the fitted picture
    std::unordered_map<std::string, terminal_cell> known; // a cell's pixels and its symbol
    terminal_symbols set = terminal_symbols::quadrants;
    const int* part_rows = nullptr; // the first pixel row of each part row, and the end
    int part_rows_count = 2;
};
constexpr size_t known_most = 8192;
// The first pixel row of each part row of a cell, and its end.
constexpr int sextant_rows[4] = {0, 3, 5, 8};
constexpr int quadrant_rows[3] = {0, 4, 8};
symbols_record symbols;

void symbols_ready() {
    if (symbols.config) return;
    chafa_set_n_threads(1); // a band is small work: threads would cost more than they save
    symbols.symbols = chafa_symbol_map_new();
    // Quadrants and half blocks are in every terminal font; sextants and the eighths of the
    // other block symbols only in some.
    int tags = CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID;
    switch (symbols.set) {
    case terminal_symbols::sextants: tags |= CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SEXTANT; break;
    case terminal_symbols::quadrants: tags |= CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_HALF; break;
    case terminal_symbols::blocks: tags |= CHAFA_SYMBOL_TAG_BLOCK; break;
    case terminal_symbols::ascii: tags = CHAFA_SYMBOL_TAG_ASCII; break;
    }
    symbols.part_rows = symbols.set == terminal_symbols::sextants ? sextant_rows : quadrant_rows;
    symbols.part_rows_count = symbols.set == terminal_symbols::sextants ? 3 : 2;
    chafa_symbol_map_add_by_tags(symbols.symbols, ChafaSymbolTags(tags));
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

// The fitted picture brought up to date. Each cell is two by three parts, as a sextant
// symbol is (columns of four pixels, rows of three, two and three pixels), or two by two
// for the other symbol sets, and each part is
// the brightest of the screen pixels it covers (at least the one under its corner), painted
// whole: a feature narrower than a part still fills one, so no symbol choice can lose it.
// Only parts over changed screen rows are worked out; cells with a changed pixel are marked.

void fit(const uint32_t* rgb, int width, int height, bool whole) {
    int out_w = symbols.width, out_h = symbols.height;
    size_t picture_size = size_t(width) * size_t(height);
    bool same_source = !whole && symbols.source.size() == picture_size &&
                       symbols.source_width == width;
    symbols.row_changed.assign(size_t(height), 1);
    if (same_source)
        for (int y = 0; y < height; ++y)
            symbols.row_changed[size_t(y)] =
                std::memcmp(rgb + size_t(y) * size_t(width), symbols.source.data() + size_t(y) * size_t(width),
                            size_t(width) * 4) != 0;
    symbols.source.assign(rgb, rgb + picture_size);
    symbols.source_width = width;
    int columns = out_w / cell_pixels, rows = out_h / cell_pixels;
    std::vector<int>& x_first = symbols.x_first; // screen column of each part column's start
    x_first.resize(size_t(columns) * 2 + 1);
    for (int x = 0; x <= columns * 2; ++x) x_first[size_t(x)] = int(int64_t(x) * 4 * width / out_w);
    const int parts = symbols.part_rows_count;
    for (int part_row = 0; part_row < rows * parts; ++part_row) {
        int cell_row = part_row / parts;
        int top = cell_row * cell_pixels + symbols.part_rows[part_row % parts];
        int bottom = cell_row * cell_pixels + symbols.part_rows[part_row % parts + 1];
        int y0 = int(int64_t(top) * height / out_h), y1 = int(int64_t(bottom) * height / out_h);
        if (y1 <= y0) y1 = y0 + 1;
        bool any = false;
        for (int sy = y0; sy < y1 && !any; ++sy) any = symbols.row_changed[size_t(sy)];
        if (!any) continue;
        // The brightest of the screen rows first, then of the columns.
        const uint32_t* line = rgb + size_t(y0) * size_t(width);
        if (y1 - y0 > 1) {
            symbols.line.assign(line, line + width);
            for (int sy = y0 + 1; sy < y1; ++sy) {
                const uint32_t* row = rgb + size_t(sy) * size_t(width);
                for (int sx = 0; sx < width; ++sx)
                    if (row[sx] != symbols.line[size_t(sx)] &&
                        brightness(row[sx]) > brightness(symbols.line[size_t(sx)]))
                        symbols.line[size_t(sx)] = row[sx];
            }
            line = symbols.line.data();
        }
        uint8_t* marks = symbols.cell_changed.data() + size_t(cell_row) * size_t(columns);
        for (int part = 0; part < columns * 2; ++part) {
            int x0 = x_first[size_t(part)], x1 = std::max(x_first[size_t(part) + 1], x0 + 1);
            uint32_t best = line[x0];
            for (int sx = x0 + 1; sx < x1; ++sx)
                if (line[sx] != best && brightness(line[sx]) > brightness(best)) best = line[sx];
            uint8_t r = uint8_t(best >> 16), g = uint8_t(best >> 8), b = uint8_t(best);
            for (int y = top; y < bottom; ++y) {
                uint8_t* out = symbols.fitted.data() + (size_t(y) * size_t(out_w) + size_t(part) * 4) * 3;
                for (int k = 0; k < 4; ++k, out += 3)
                    if (out[0] != r || out[1] != g || out[2] != b) {
                        out[0] = r;
                        out[1] = g;
                        out[2] = b;
                        marks[part / 2] = 1;
                    }
            }
        }
    }
}

// The symbols of the blocks in misses (each cell_pixels x cell_pixels RGB8), side by side in
// canvases of one row: chafa works each cell out from its own pixels alone.
void work_out(const std::vector<std::string>& blocks, std::vector<terminal_cell>& cells) {
    constexpr size_t batch = 128;
    cells.resize(blocks.size());
    std::vector<uint8_t> strip;
    for (size_t first = 0; first < blocks.size(); first += batch) {
        size_t n = std::min(batch, blocks.size() - first);
        size_t stride = n * cell_pixels * 3;
        strip.assign(stride * cell_pixels, 0);
        for (size_t i = 0; i < n; ++i)
            for (int y = 0; y < cell_pixels; ++y)
                std::memcpy(strip.data() + size_t(y) * stride + i * cell_pixels * 3,
                            blocks[first + i].data() + size_t(y) * cell_pixels * 3, cell_pixels * 3);
        chafa_canvas_config_set_geometry(symbols.config, gint(n), 1);
        ChafaCanvas* canvas = chafa_canvas_new(symbols.config);
        if (!canvas) return;
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, strip.data(),
                                     gint(n * cell_pixels), cell_pixels, gint(stride));
        for (size_t i = 0; i < n; ++i) {
            gint fg = 0, bg = 0;
            chafa_canvas_get_colors_at(canvas, gint(i), 0, &fg, &bg);
            terminal_cell& cell = cells[first + i];
            cell.character = chafa_canvas_get_char_at(canvas, gint(i), 0);
            cell.foreground = fg < 0 ? 0 : uint32_t(fg) & 0xFFFFFF;
            cell.background = bg < 0 ? 0 : uint32_t(bg) & 0xFFFFFF;
        }
        chafa_canvas_unref(canvas);
    }
}

// The pixels of one cell of the fitted picture.
void block_of(const std::vector<uint8_t>& picture, int row, int column, std::string& block) {
    block.resize(cell_pixels * cell_pixels * 3);
    size_t stride = size_t(symbols.width) * 3;
    for (int y = 0; y < cell_pixels; ++y)
        std::memcpy(block.data() + size_t(y) * cell_pixels * 3,
                    picture.data() + (size_t(row) * cell_pixels + size_t(y)) * stride +
                        size_t(column) * cell_pixels * 3,
                    cell_pixels * 3);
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
        symbols.fitted.assign(size_t(out_w) * size_t(out_h) * 3, 0);
        whole = true;
    }
    symbols.cell_changed.assign(size_t(columns) * size_t(rows), whole ? 1 : 0);
    fit(rgb, width, height, whole);
    // Each changed cell from the cells already worked out (a screen holds few different
    // ones: bar tops, grid crossings, letters), the others through chafa.
    if (symbols.known.size() > known_most) symbols.known.clear();
    std::vector<std::string> misses;
    std::vector<std::pair<int, int>> places;
    std::string block;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            if (!symbols.cell_changed[size_t(r) * size_t(columns) + size_t(c)]) continue;
            block_of(symbols.fitted, r, c, block);
            auto found = symbols.known.find(block);
            if (found != symbols.known.end()) {
                grid.at(top + r, left + c) = found->second;
            } else {
                misses.push_back(block);
                places.emplace_back(r, c);
            }
        }
    std::vector<terminal_cell> worked;
    work_out(misses, worked);
    for (size_t i = 0; i < worked.size(); ++i) {
        grid.at(top + places[i].first, left + places[i].second) = worked[i];
        symbols.known.emplace(misses[i], worked[i]);
    }
}

void picture_set_symbols(terminal_symbols set) {
    if (symbols.config && set == symbols.set) return;
    if (symbols.config) {
        chafa_canvas_config_unref(symbols.config);
        chafa_symbol_map_unref(symbols.symbols);
        symbols.config = nullptr;
        symbols.symbols = nullptr;
    }
    symbols.set = set;
    symbols.known.clear();
    symbols.width = symbols.height = 0; // fitted again, whole
}

void picture_as_kitty(std::string& out, const uint32_t* rgb, int stride, int width, int height,
                      int columns, int rows, int cell_width, int cell_height) {
    if (columns <= 0 || rows <= 0 || width <= 0 || height <= 0 || stride < width) return;
    chafa_set_n_threads(1); // a tile is small work: threads would cost more than they save
    // Four bytes a pixel: libchafa 1.12 shears RGB8 rows whose length is not a multiple of
    // four bytes.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    uint8_t* p = pixels.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 4) {
            uint32_t c = rgb[size_t(y) * size_t(stride) + size_t(x)];
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
            p[3] = 0xFF;
        }
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_KITTY);
    chafa_canvas_config_set_geometry(config, columns, rows);
    chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    if (canvas) {
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels.data(), width,
                                     height, width * 4);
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
