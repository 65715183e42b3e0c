// Sixel images from the screen's palette. libchafa works out a palette of its own for every
// image and resamples with smoothing; an analyser's screen has a handful of exact colours and
// one-pixel lines, which both would blur, so the images are written here from the pixels'
// colour numbers.
#include "monitor/terminal/terminal_sixel.h"

#include <algorithm>
#include <cstdio>

namespace {
inline int brightness(uint32_t rgb) {
    return int((rgb >> 16) & 0xFF) + int((rgb >> 8) & 0xFF) + int(rgb & 0xFF);
}

// The colour's number in the palette, added when it is new.
uint8_t colour_number(std::vector<uint32_t>& palette, uint32_t rgb, uint32_t& last_rgb,
                      uint8_t& last_number) {
    if (rgb == last_rgb && !palette.empty()) return last_number;
    size_t i = 0;
    while (i < palette.size() && palette[i] != rgb) ++i;
    if (i == palette.size()) {
        if (palette.size() < 256) {
            palette.push_back(rgb);
        } else { // a screen of more colours than a sixel image holds: the nearest
            long best = -1;
            for (size_t k = 0; k < palette.size(); ++k) {
                long dr = long((rgb >> 16) & 0xFF) - long((palette[k] >> 16) & 0xFF);
                long dg = long((rgb >> 8) & 0xFF) - long((palette[k] >> 8) & 0xFF);
                long db = long(rgb & 0xFF) - long(palette[k] & 0xFF);
                long d = dr * dr + dg * dg + db * db;
                if (best < 0 || d < best) best = d, i = k;
            }
        }
    }
    last_rgb = rgb;
    last_number = uint8_t(i);
    return last_number;
}

void put_number(std::string& out, int value) {
    char digits[12];
    int n = std::snprintf(digits, sizeof digits, "%d", value);
    out.append(digits, size_t(n));
}

// A run of one sixel character, with the repeat introducer where that is shorter.
void put_run(std::string& out, char sixel, int count) {
    if (count <= 0) return;
    if (count > 3) {
        out += '!';
        put_number(out, count);
        out += sixel;
    } else {
        out.append(size_t(count), sixel);
    }
}
} // namespace

void sixel_scale(const uint32_t* rgb, int width, int height, int out_width, int out_height,
                 sixel_picture& picture) {
    picture.width = std::max(out_width, 0);
    picture.height = std::max(out_height, 0);
    picture.indices.assign(size_t(picture.width) * size_t(picture.height), 0);
    if (width <= 0 || height <= 0 || picture.width == 0 || picture.height == 0) return;
    std::vector<int> x_first(size_t(picture.width) + 1);
    for (int x = 0; x <= picture.width; ++x) x_first[size_t(x)] = int(int64_t(x) * width / picture.width);
    std::vector<uint32_t> line(static_cast<size_t>(width));
    uint32_t last_rgb = 0;
    uint8_t last_number = 0;
    for (int y = 0; y < picture.height; ++y) {
        int y0 = int(int64_t(y) * height / picture.height);
        int y1 = std::max(int(int64_t(y + 1) * height / picture.height), y0 + 1);
        // The brightest of the screen rows first, then of the columns.
        const uint32_t* source = rgb + size_t(y0) * size_t(width);
        if (y1 - y0 > 1) {
            line.assign(source, source + width);
            for (int sy = y0 + 1; sy < y1; ++sy) {
                const uint32_t* row = rgb + size_t(sy) * size_t(width);
                for (int sx = 0; sx < width; ++sx)
                    if (row[sx] != line[size_t(sx)] && brightness(row[sx]) > brightness(line[size_t(sx)]))
                        line[size_t(sx)] = row[sx];
            }
            source = line.data();
        }
        uint8_t* out = picture.indices.data() + size_t(y) * size_t(picture.width);
        for (int x = 0; x < picture.width; ++x) {
            int x0 = x_first[size_t(x)], x1 = std::max(x_first[size_t(x) + 1], x0 + 1);
            uint32_t best = source[x0];
            for (int sx = x0 + 1; sx < x1; ++sx)
                if (source[sx] != best && brightness(source[sx]) > brightness(best)) best = source[sx];
            out[x] = colour_number(picture.palette, best, last_rgb, last_number);
        }
    }
}

void sixel_image(std::string& out, const sixel_picture& picture, int x0, int y0, int width,
                 int height) {
    width = std::min(width, picture.width - x0);
    height = std::min(height, picture.height - y0);
    if (x0 < 0 || y0 < 0 || width <= 0 || height <= 0) return;
    const size_t stride = size_t(picture.width);
    auto at = [&](int x, int y) { return picture.indices[size_t(y0 + y) * stride + size_t(x0 + x)]; };
    // Pixels that no colour sets stay as they were (P2 = 1); every pixel here has one.
    out += "\x1bP0;1q\"1;1;";
    put_number(out, width);
    out += ';';
    put_number(out, height);
    bool used[256] = {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) used[at(x, y)] = true;
    for (size_t c = 0; c < picture.palette.size(); ++c) {
        if (!used[c]) continue;
        out += '#';
        put_number(out, int(c));
        out += ";2";
        for (int shift : {16, 8, 0}) { // in percent, as sixel colours are given
            out += ';';
            put_number(out, (int((picture.palette[c] >> shift) & 0xFF) * 100 + 127) / 255);
        }
    }
    std::vector<uint8_t> bits(static_cast<size_t>(width));
    for (int band = 0; band < height; band += 6) {
        int rows = std::min(6, height - band);
        bool in_band[256] = {};
        for (int k = 0; k < rows; ++k)
            for (int x = 0; x < width; ++x) in_band[at(x, band + k)] = true;
        bool first = true;
        for (size_t c = 0; c < picture.palette.size(); ++c) {
            if (!in_band[c]) continue;
            if (!first) out += '$'; // back to the band's start for the next colour
            first = false;
            out += '#';
            put_number(out, int(c));
            std::fill(bits.begin(), bits.end(), 0);
            int last = -1;
            for (int k = 0; k < rows; ++k)
                for (int x = 0; x < width; ++x)
                    if (at(x, band + k) == c) {
                        bits[size_t(x)] |= uint8_t(1 << k);
                        last = std::max(last, x);
                    }
            // Runs up to the colour's last pixel in the band: what follows stays unset.
            char run = 0;
            int count = 0;
            for (int x = 0; x <= last; ++x) {
                char sixel = char(63 + bits[size_t(x)]);
                if (sixel == run) {
                    ++count;
                    continue;
                }
                put_run(out, run, count);
                run = sixel;
                count = 1;
            }
            put_run(out, run, count);
        }
        if (band + 6 < height) out += '-';
    }
    out += "\x1b\\";
}
