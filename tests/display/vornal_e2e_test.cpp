// vornal end to end: the built program in a scratch folder, answers on standard input, keys
// from PC_KEYS, the board on a generator input, and the screens it leaves read back as PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vornal/display/frame.h"
#include "program_run.h"
#include "run_folder.h"
#include "screen_reading.h"

namespace {

constexpr double resolution_5000 = 5000.0 / 512.0; // 9.765625 Hz per line
const int lin_rows[] = {44, 69, 95, 120, 146, 171, 197, 223, 248, 274, 300};
const int log_rows[] = {45, 73, 101, 130, 158, 186, 215, 244, 273};

int column_of(double f) { return 64 + int(std::trunc(f / resolution_5000 * 2.0)); }

std::set<int> grid_columns(int spacing) {
    std::set<int> columns;
    for (int f = 0; f <= 2500; f += spacing) columns.insert(column_of(f));
    return columns;
}

bool has_plane1(int colour) { return colour == 2 || colour == 3; }
bool is_bar(int colour) { return colour == 1 || colour == 3; }

// Height of the bar standing in column x: its pixels run from row 299 upward.
int bar_height(const screen_picture_file& p, int x) {
    int h = 0;
    while (h < 256 && is_bar(p.at(x, 299 - h))) h++;
    return h;
}

// vornal in a run folder of its own, its screens saved into snapshots/ there.
class VornalScreen : public ::testing::Test {
protected:
    void SetUp() override {
        prepare_run_folder(folder, "vornal");
        std::filesystem::create_directory(scratch / "snapshots");
    }
    program_result run_vornal(const std::string& answers,
                              const std::vector<std::pair<std::string, std::string>>& settings) {
        program_run how;
        how.program = built_program("vornal");
        how.argument0 = "vornal";
        how.input = answers;
        how.env = {{"PC_SNAPSHOTS", scratch / "snapshots"}};
        how.env.insert(how.env.end(), settings.begin(), settings.end());
        return run_built_program(folder, how);
    }
    screen_picture_file snapshot(int n) {
        char name[64];
        std::snprintf(name, sizeof name, "/snapshots/screen-%03d.png", n);
        screen_picture_file p;
        EXPECT_TRUE(read_snapshot(folder + name, p)) << name;
        return p;
    }
    scratch_folder scratch;
    const std::string folder = scratch.path();
};

// Enter at every question: 5000 Hz, linear, shift 1, grid 200 Hz. Two tones: one centred on
// line 60 (column 184, clear of the vertical grid) and one at 1000 Hz, whose line 102 is
// column 268, the 1000 Hz grid line itself.
TEST_F(VornalScreen, linear_screen_grid_bars_and_readouts) {
    program_result run = run_vornal("\n\n\n\n",
                                    {{"DSPBOARD_INPUT", "tone:585.9375:0.02+tone:1000:0.03"},
                                     {"PC_KEYS", "x@40"}});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(run.out.find("actual sample rate will be 5000.000000 Hz, resolution 9.766 Hz"),
              std::string::npos)
        << run.out;
    screen_picture_file p = snapshot(1);
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 350);

    // 13 grid lines, 0 to 2400 Hz; a row between two scale lines crosses nothing else.
    std::set<int> grid = grid_columns(200);
    EXPECT_EQ(grid.size(), 13u);
    EXPECT_TRUE(grid.count(145) && grid.count(555));
    std::set<int> seen;
    for (int x = 1; x < 639; x++)
        if (has_plane1(p.at(x, 50))) seen.insert(x);
    EXPECT_EQ(seen, grid);
    for (int x : grid)
        for (int y = 44; y < 300; y++) ASSERT_TRUE(has_plane1(p.at(x, y))) << x << "," << y;

    // Each grid line's frequency, in digits stacked downward under it.
    for (int f = 0; f <= 2400; f += 200) {
        std::string want = std::to_string(f), read;
        for (size_t i = 0; i < want.size(); i++)
            read += read_small_char(p, column_of(f) - 2, 312 + 8 * int(i), 2, 8);
        EXPECT_EQ(read, want);
    }

    // The eleven linear scale lines, row 171 included, and nothing on the rows beside them.
    for (int y : lin_rows)
        for (int x = 65; x < 576; x += 2)
            if (!grid.count(x)) {
                ASSERT_EQ(p.at(x, y), 2) << "scale line at row " << y;
            }
    for (int y : {45, 70, 170, 172, 299})
        for (int x = 65; x < 576; x += 2)
            if (!grid.count(x)) {
                ASSERT_EQ(p.at(x, y), 0) << "row " << y << " column " << x;
            }

    // The tone on line 60: about 16384 * 0.02 / 2 pixels, green where it is clear of the grid,
    // yellow where it crosses a scale line; nothing above it.
    int h60 = bar_height(p, 184);
    EXPECT_NEAR(h60, 164, 5);
    std::set<int> lines(std::begin(lin_rows), std::end(lin_rows));
    for (int y = 300 - h60; y < 300; y++)
        EXPECT_EQ(p.at(184, y), lines.count(y) ? 3 : 1) << "row " << y;
    EXPECT_FALSE(is_bar(p.at(184, 299 - h60)));
    EXPECT_EQ(p.at(184, 300), 1); // the baseline pixel of every bar

    // The 1000 Hz tone's bar lies on the 1000 Hz grid line: yellow all the way up.
    EXPECT_EQ(column_of(1000), 268);
    int h102 = bar_height(p, 268);
    EXPECT_GT(h102, 100);
    for (int y = 300 - h102; y < 300; y++) ASSERT_EQ(p.at(268, y), 3) << "row " << y;
    EXPECT_EQ(p.at(268, 299 - h102), 2);

    // The readouts name the tallest bar: its word is 2h or 2h + 1 at shift 1.
    int tallest = 0;
    for (int k = 0; k < 256; k++) tallest = std::max(tallest, bar_height(p, 64 + 2 * k));
    std::string value = read_large_text(p, 300, 32, 5, 2);
    ASSERT_TRUE(std::regex_match(value, std::regex("[0-9]{5}"))) << value;
    int word = std::stoi(value);
    EXPECT_TRUE(word >> 1 == tallest) << word << " for a bar of " << tallest;
    std::string freq = read_large_text(p, 10, 32, 13, 2);
    bool named = false;
    for (int k = 0; k < 256; k++) {
        if (bar_height(p, 64 + 2 * k) != tallest) continue;
        char expect[32];
        std::snprintf(expect, sizeof expect, " %8.2f Hz ", k * resolution_5000);
        named = named || freq == expect;
    }
    EXPECT_TRUE(named) << "'" << freq << "'";
    EXPECT_EQ(freq, "   996.09 Hz "); // line 102, the louder tone

    // Title, display tag, border and the signature mark.
    std::string title = "Spectrum Analyser - sample rate 5000.000 Hertz (9.766 Hz res)";
    EXPECT_EQ(read_large_text(p, 78, 15, int(title.size()) + 1, 2), title + " ");
    EXPECT_EQ(read_large_text(p, 550, 32, 3, 2), "lin");
    for (int x = 0; x < 640; x++) ASSERT_TRUE(p.at(x, 0) == 2 && p.at(x, 349) == 2) << x;
    for (int y = 0; y < 350; y++) ASSERT_TRUE(p.at(0, y) == 2 && p.at(639, y) == 2) << y;
    for (int c = 0; c < 32; c++)
        for (int b = 0; b < 8; b++)
            EXPECT_EQ(p.at(604 + c, 346 - b), (signature_bitmap[c] << b) & 0x80 ? 2 : 0)
                << "signature column " << c << " row " << b;
}

// Logarithmic display first, then a second cycle in linear display: the nine log lines, and the
// execution rate of the first run reported when the second cycle begins. The board runs in
// real time here, so each pass takes at least 512 sample periods and the run spans clock ticks.
TEST_F(VornalScreen, log_screen_and_the_second_cycle_rate) {
    program_result run = run_vornal("\n1\n\n" "\n0\n7\n\n",
                                    {{"DSPBOARD_INPUT", "tone:976.5625:0.5"},
                                     {"DSPBOARD_PACE", "realtime"},
                                     {"PC_KEYS", "x@5,y@5"}});
    ASSERT_EQ(run.status, 0) << describe(run);
    std::regex rate_line("\nexecution rate was ([0-9]+\\.[0-9]) passes per second\n");
    std::vector<double> rates;
    std::vector<size_t> where;
    for (std::sregex_iterator i(run.out.begin(), run.out.end(), rate_line), end; i != end; ++i) {
        rates.push_back(std::stod((*i)[1]));
        where.push_back(size_t(i->position()));
    }
    ASSERT_EQ(rates.size(), 2u) << run.out; // before the second and the third questions
    size_t first_cycle_rate = run.out.find("actual sample rate will be");
    ASSERT_NE(first_cycle_rate, std::string::npos);
    EXPECT_GT(where[0], first_cycle_rate);
    EXPECT_LT(where[0], run.out.find("actual sample rate will be", first_cycle_rate + 1));
    for (double r : rates) {
        EXPECT_GT(r, 0.0);
        EXPECT_LE(r, 11.0); // 5000 / 512 spectra a second at most, give or take a tick
    }

    screen_picture_file p = snapshot(1);
    std::set<int> grid = grid_columns(200);
    for (int y : log_rows)
        for (int x = 65; x < 576; x += 2)
            if (!grid.count(x)) {
                ASSERT_EQ(p.at(x, y), 2) << "log line at row " << y;
            }
    for (int y = 44; y < 300; y++) {
        bool line = std::find(std::begin(log_rows), std::end(log_rows), y) != std::end(log_rows);
        if (!line) {
            EXPECT_EQ(p.at(65, y), 0) << "row " << y;
        }
    }
    EXPECT_EQ(read_large_text(p, 550, 32, 3, 2), "log");
    // A half-scale tone centred on line 100 is 8192, 221 pixels on the log scale.
    EXPECT_NEAR(bar_height(p, 264), 221, 2);

    screen_picture_file q = snapshot(2);
    EXPECT_EQ(read_large_text(q, 550, 32, 3, 2), "lin");
    for (int y : lin_rows) EXPECT_EQ(q.at(65, y), 2) << "lin line at row " << y;
}

// A key already waiting: no pass runs, no bar is drawn, and the next cycle reports no rate.
TEST_F(VornalScreen, key_already_waiting_runs_no_pass) {
    program_result run = run_vornal("\n\n\n\n", {{"PC_KEYS", "x"}});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.out.find("execution rate"), std::string::npos) << run.out;
    screen_picture_file p = snapshot(1);
    for (int k = 0; k < 256; k++) ASSERT_FALSE(is_bar(p.at(64 + 2 * k, 300))) << k;
    EXPECT_EQ(read_large_text(p, 300, 32, 5, 2), "     ");
}

// Silence: every word 0, so bin 0 is the peak and every bar is its baseline pixel alone. A
// grid spacing wider than half the sample rate leaves the 0 Hz line alone.
TEST_F(VornalScreen, silence_and_a_wide_grid) {
    program_result run = run_vornal("\n\n\n3000\n",
                                    {{"DSPBOARD_INPUT", "tone:1000:0"}, {"PC_KEYS", "x@3"}});
    ASSERT_EQ(run.status, 0) << describe(run);
    screen_picture_file p = snapshot(1);
    for (int k = 0; k < 256; k++) {
        ASSERT_EQ(p.at(64 + 2 * k, 300), 1) << "baseline of bar " << k;
        ASSERT_FALSE(is_bar(p.at(64 + 2 * k, 299))) << "bar " << k;
    }
    EXPECT_EQ(read_large_text(p, 300, 32, 5, 2), "00000");
    EXPECT_EQ(read_large_text(p, 10, 32, 13, 2), "     0.00 Hz ");
    for (int x = 1; x < 639; x++) EXPECT_EQ(has_plane1(p.at(x, 50)), x == 64) << x;
}

} // namespace
