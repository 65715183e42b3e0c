// Sixel pictures as a terminal shows them: the images vornal writes to a pseudo-terminal,
// decoded by ImageMagick and put together at the cells where they were drawn, against the
// snapshot of the same screen, at several terminal and cell sizes. Every pixel must be one
// of the screen pixels under it (so no line slants and no colour is mixed), and the picture
// holds no colour that the screen does not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "png_read.h"
#include "pty_program.h"
#include "run_folder.h"

namespace {
constexpr const char* convert_tool = "/usr/bin/convert";

struct sixel_drawn {
    int row = 0, column = 0;   // the cell it was drawn from, from 0
    int width = 0, height = 0; // its raster attributes
    std::string bytes;
};

// The images of the graphics screen: from the clear before the first image to the next
// clear, each at the cursor position set before it.
std::vector<sixel_drawn> images_of(const std::string& seen) {
    std::vector<sixel_drawn> images;
    size_t first = seen.find("\x1bP");
    if (first == std::string::npos) return images;
    size_t from = seen.rfind("\x1b[2J", first), to = seen.find("\x1b[2J", first);
    if (from == std::string::npos) from = 0;
    if (to == std::string::npos) to = seen.size();
    std::regex move("^\x1b\\[([0-9]+);([0-9]+)H");
    std::regex raster("^\x1bP[0-9;]*q\"1;1;([0-9]+);([0-9]+)");
    int row = 0, column = 0;
    for (size_t at = from; at < to; ++at) {
        if (seen[at] != 0x1B) continue;
        std::smatch m;
        std::string ahead = seen.substr(at, 64);
        if (std::regex_search(ahead, m, move)) {
            row = std::stoi(m[1]) - 1;
            column = std::stoi(m[2]) - 1;
        } else if (seen.compare(at, 2, "\x1bP") == 0) {
            size_t end = seen.find("\x1b\\", at);
            if (end == std::string::npos) break;
            sixel_drawn image;
            image.row = row;
            image.column = column;
            if (std::regex_search(ahead, m, raster)) {
                image.width = std::stoi(m[1]);
                image.height = std::stoi(m[2]);
            }
            image.bytes = seen.substr(at, end + 2 - at);
            images.push_back(image);
            at = end + 1;
        }
    }
    return images;
}

struct rgb_image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// Every image decoded by ImageMagick (through MIFF: its sixel reader gives plain pixel
// formats no colours when written to them directly), in a few calls side by side: it takes
// some milliseconds for each image, however small.
bool decode(const std::string& folder, const std::vector<sixel_drawn>& images,
            std::vector<rgb_image>& decoded) {
    constexpr size_t calls = 8;
    std::vector<FILE*> pipes;
    size_t each = (images.size() + calls - 1) / calls;
    for (size_t first = 0; first < images.size(); first += each) {
        std::string command = "MAGICK_THREAD_LIMIT=1 " + std::string(convert_tool);
        for (size_t i = first; i < std::min(images.size(), first + each); ++i) {
            std::string path = folder + "/tile-" + std::to_string(i) + ".six";
            write_file(path, images[i].bytes);
            command += " sixel:" + path;
        }
        command += " miff:- | MAGICK_THREAD_LIMIT=1 " + std::string(convert_tool) + " miff:- -depth 8 ppm:-";
        pipes.push_back(popen(command.c_str(), "r"));
    }
    bool whole = true;
    for (FILE* pipe : pipes) {
        if (!pipe) {
            whole = false;
            continue;
        }
        std::string ppm;
        char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) ppm.append(buffer, n);
        pclose(pipe);
        size_t at = 0;
        while (at < ppm.size()) {
            int w = 0, h = 0, most = 0, used = 0;
            if (std::sscanf(ppm.c_str() + at, "P6 %d %d %d%n", &w, &h, &most, &used) != 3) return false;
            at += size_t(used) + 1;
            if (at + size_t(w) * size_t(h) * 3 > ppm.size()) return false;
            rgb_image image{w, h, std::vector<uint32_t>(size_t(w) * size_t(h))};
            for (size_t i = 0; i < image.pixels.size(); ++i, at += 3)
                image.pixels[i] = uint32_t(uint8_t(ppm[at])) << 16 |
                                  uint32_t(uint8_t(ppm[at + 1])) << 8 | uint8_t(ppm[at + 2]);
            decoded.push_back(image);
        }
    }
    return whole && decoded.size() == images.size();
}

// Sixel colours are given in percent: a channel may come back one or two off.
bool near(uint32_t a, uint32_t b) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
    return true;
}

std::string hex(uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

void check_size(int columns, int rows, int cell_width, int cell_height) {
    SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows) + " cells of " +
                 std::to_string(cell_width) + " x " + std::to_string(cell_height));
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    std::string snapshots = folder / "snapshots";
    pty_program p;
    // No sound: a screen that stands still (frame, grid, scales and readouts), so that the
    // last picture drawn is the one the snapshot keeps.
    ASSERT_TRUE(pty_start(p, folder.path(), "vornal", columns, rows, columns * cell_width,
                          rows * cell_height,
                          {{"PC_TERMINAL_GRAPHICS", "sixel"},
                           {"COLORTERM", "truecolor"},
                           {"DSPBOARD_INPUT", "tone:1000:0"},
                           {"PC_SNAPSHOTS", snapshots}}));
    ASSERT_TRUE(pty_read_until(p, "(160-40000)", 20)) << p.seen;
    pty_type(p, "\r\r\r\r");
    ASSERT_TRUE(pty_read_until(p, "\x1bP", 20));
    // The screen drawn whole, then nothing more for a second: it stands still.
    size_t before;
    do {
        before = p.seen.size();
        for (int i = 0; i < 20; ++i) pty_read(p, 65536, 50);
    } while (p.seen.size() != before);
    pty_type(p, "x");
    ASSERT_TRUE(pty_read_until(p, "execution rate was", 20));
    EXPECT_EQ(pty_finish(p), 0);

    std::string snapshot;
    if (DIR* d = opendir(snapshots.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).find(".png") != std::string::npos) snapshot = snapshots + "/" + e->d_name;
        closedir(d);
    }
    png_picture screen;
    ASSERT_TRUE(read_png(snapshot, screen)) << "no snapshot in " << snapshots;
    std::set<uint32_t> palette(screen.rgb.begin(), screen.rgb.end());

    // Only the last image drawn at each cell counts: it covers the ones before it there.
    std::vector<sixel_drawn> all = images_of(p.seen), images;
    ASSERT_FALSE(all.empty());
    std::map<std::pair<int, int>, size_t> last;
    for (size_t i = 0; i < all.size(); ++i) last[{all[i].row, all[i].column}] = i;
    for (const auto& [place, i] : last) images.push_back(all[i]);
    std::vector<rgb_image> decoded;
    ASSERT_TRUE(decode(folder.path(), images, decoded));
    // Put together where each was drawn.
    int canvas_w = columns * cell_width, canvas_h = rows * cell_height;
    std::vector<uint32_t> canvas(size_t(canvas_w) * size_t(canvas_h), 0xFF000000u); // none drawn
    int x_min = canvas_w, y_min = canvas_h, x_max = 0, y_max = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const sixel_drawn& image = images[i];
        ASSERT_GT(image.width, 0) << "an image without its size";
        ASSERT_GE(decoded[i].width, image.width);
        ASSERT_GE(decoded[i].height, image.height);
        int x0 = image.column * cell_width, y0 = image.row * cell_height;
        ASSERT_LE(x0 + image.width, canvas_w);
        ASSERT_LE(y0 + image.height, canvas_h - cell_height) << "the last row stays free";
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                canvas[size_t(y0 + y) * size_t(canvas_w) + size_t(x0 + x)] =
                    decoded[i].pixels[size_t(y) * size_t(decoded[i].width) + size_t(x)];
        x_min = std::min(x_min, x0);
        y_min = std::min(y_min, y0);
        x_max = std::max(x_max, x0 + image.width);
        y_max = std::max(y_max, y0 + image.height);
    }
    int w = x_max - x_min, h = y_max - y_min;
    // Centred, at 4:3 within a cell.
    EXPECT_LE(std::abs(x_min - (canvas_w - x_max)), cell_width);
    EXPECT_LE(std::abs(w * 3 - h * 4), 4 * std::max(cell_width, cell_height)) << w << " x " << h;
    int wrong = 0;
    std::string first_wrong;
    std::set<uint32_t> shown;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = canvas[size_t(y_min + y) * size_t(canvas_w) + size_t(x_min + x)];
            int sx0 = int(int64_t(x) * screen.width / w) - 1, sx1 = int(int64_t(x + 1) * screen.width / w) + 1;
            int sy0 = int(int64_t(y) * screen.height / h) - 1, sy1 = int(int64_t(y + 1) * screen.height / h) + 1;
            bool found = false;
            for (int sy = std::max(sy0, 0); sy <= std::min(sy1, screen.height - 1) && !found; ++sy)
                for (int sx = std::max(sx0, 0); sx <= std::min(sx1, screen.width - 1) && !found; ++sx)
                    found = near(c, screen.at(sx, sy));
            if (!found && wrong++ == 0)
                first_wrong = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + hex(c) +
                              ", the screen there " + hex(screen.at(std::clamp(sx0 + 1, 0, screen.width - 1),
                                                                    std::clamp(sy0 + 1, 0, screen.height - 1)));
            shown.insert(c);
        }
    EXPECT_EQ(wrong, 0) << first_wrong;
    if (wrong > 0) { // the picture put together, to look at
        std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t c = canvas[size_t(y_min + y) * size_t(canvas_w) + size_t(x_min + x)];
                ppm += char(c >> 16);
                ppm += char(c >> 8);
                ppm += char(c);
            }
        write_file(folder / "assembled.ppm", ppm);
    }
    EXPECT_LE(shown.size(), palette.size()) << "colours that the screen does not hold";
}
} // namespace

TEST(TerminalSixel, DecodedPicturesMatchTheSnapshotAtEverySize) {
    if (std::system((std::string(convert_tool) + " -version >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "ImageMagick is not installed (scripts/install-deps)";
    // Tiles of one, two and three rows of cells (sixel strips are six pixels high).
    check_size(80, 24, 8, 16);
    check_size(100, 40, 10, 20);
    check_size(120, 40, 9, 18);
    check_size(200, 60, 7, 14);
}
