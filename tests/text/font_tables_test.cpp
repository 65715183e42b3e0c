// The glyph tables: the small font agrees with its readable source, and both fonts keep the
// layout the drawers rely on (cell rows, columns, baselines, the listed symbols).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vornal/ega/text.h"

namespace {

// Checks the two glyph tables as plain bytes, with nothing drawn. A small glyph is 9 bytes, top
// row first, with bit 7 as the left column; a large glyph is 16 bytes stored from the bottom line
// up. The small table is first compared with its text source, and the other tests then pin down
// the layout that text drawing depends on: blank margins, baselines, descenders and the shapes of
// particular symbols. An edit to a glyph therefore has to be made in both the table and the text
// source.
const uint8_t* small(int code) { return &small_font[9 * code]; }
const uint8_t* large(int code) { return &large_font[16 * code]; }

std::vector<uint8_t> small_rows(int code) { return {small(code), small(code) + 9}; }

} // namespace

TEST(FontTables, small_font_matches_its_source) {
    std::ifstream source(std::string(VORNAL_SOURCE_DIR) + "/programs/vornal/ega/fonts/small_font.txt");
    ASSERT_TRUE(source) << "fonts/small_font.txt";
    std::map<int, std::vector<uint8_t>> glyphs;
    int code = -1;
    for (std::string line; std::getline(source, line);) {
        if (line.empty() || line[0] == ';') continue;
        if (line.rfind("glyph ", 0) == 0) {
            code = std::stoi(line.substr(6));
            ASSERT_EQ(glyphs.count(code), 0u) << "glyph " << code << " twice";
            // Creates the entry even if no rows follow, so a header without rows is counted and
            // then fails the comparison with nine bytes.
            glyphs[code];
            continue;
        }
        ASSERT_EQ(line.size(), 8u) << line;
        uint8_t row = 0;
        // Column 0 maps to bit 7: a line with '#' in columns 0 and 2 only becomes 0x80 | 0x20 =
        // 0xA0.
        for (int i = 0; i < 8; ++i) row = uint8_t(row | (line[i] == '#' ? 0x80 >> i : 0));
        glyphs[code].push_back(row);
    }
    ASSERT_EQ(glyphs.size(), 128u);
    // Comparing whole vectors also checks the row count, since small_rows always gives nine.
    for (auto& [c, rows] : glyphs) EXPECT_EQ(rows, small_rows(c)) << "glyph " << c;
}

TEST(FontTables, large_font_cells) {
    for (int code = 0; code < 256; ++code) {
        const uint8_t* g = large(code);
        if (code == 255) {
            EXPECT_EQ(std::vector<uint8_t>(g, g + 16), std::vector<uint8_t>(16, 0xFF));
            continue;
        }
        // Bytes 0 and 1 are the lowest lines of the glyph. Text lines are 14 pixels apart, so ink
        // here would run into the top of the next line's cells. Code 255, the solid block, is the
        // exception handled above.
        EXPECT_EQ(g[0] | g[1], 0) << "code " << code << " uses the two lines below the cell";
        int bits = 0;
        for (int j = 2; j < 16; ++j) bits += __builtin_popcount(g[j]);
        if (code == 0 || code == 32)
            EXPECT_EQ(bits, 0) << "code " << code;
        else
            EXPECT_GT(bits, 0) << "code " << code << " has no glyph";
    }
    // Capitals stand on byte 5 and descenders reach byte 2.
    EXPECT_NE(large('E')[5], 0);
    EXPECT_EQ(large('E')[4], 0);
    EXPECT_EQ(large('A')[4] | large('H')[4] | large('0')[4], 0);
    EXPECT_NE(large('g')[2] | large('g')[3], 0);
    // Box drawing meets the cells above and below: the double vertical line fills 2..15.
    for (int j = 2; j < 16; ++j) EXPECT_NE(large(186)[j], 0) << j;
    for (int j = 2; j < 16; ++j) EXPECT_EQ(large(219)[j], 0xFF) << j;
}

TEST(FontTables, small_font_letters_digits_and_signs) {
    for (int code = 0; code < 128; ++code) {
        const uint8_t* g = small(code);
        if (code == 0 || code == 32) {
            EXPECT_EQ(small_rows(code), std::vector<uint8_t>(9, 0)) << code;
            continue;
        }
        if (code < 33 || code > 126) continue;
        bool lower_rows = g[7] | g[8];
        std::string descender = ",;gjpqy";
        // The three right columns stay clear, so these glyphs are at most five columns wide and
        // keep a gap when small text advances by 6 pixels.
        for (int i = 0; i < 9; ++i) EXPECT_EQ(g[i] & 0x07, 0) << "'" << char(code) << "' row " << i;
        if (code == '_') {
            EXPECT_EQ(g[7], 0xF8);
            for (int i : {0, 1, 2, 3, 4, 5, 6, 8}) EXPECT_EQ(g[i], 0) << i;
        } else if (descender.find(char(code)) != std::string::npos) {
            EXPECT_NE(g[7], 0) << char(code);
            EXPECT_NE(g[8], 0) << char(code);
        } else {
            EXPECT_FALSE(lower_rows) << "'" << char(code) << "' below the baseline";
        }
    }
    // Letters and digits stand on row 6.
    for (int code : {'A', 'Z', 'a', 'z', '0', '9', 'g'}) EXPECT_NE(small(code)[6], 0) << char(code);
}

TEST(FontTables, small_font_symbols) {
    using rows = std::vector<uint8_t>;
    // Builds a nine-row glyph that is blank except for the given rows, so a comparison also proves
    // that the other rows are empty.
    auto only = [](std::map<int, uint8_t> set) {
        rows r(9, 0);
        for (auto [i, v] : set) r[i] = v;
        return r;
    };
    EXPECT_EQ(small_rows(3), small_rows(5));
    EXPECT_EQ(small_rows(4), small_rows(6));
    // Glyph 4 is glyph 3 upside down within rows 0 to 6: its row 0 equals row 6 of the other.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(small(4)[i], small(3)[6 - i]) << i;
    EXPECT_EQ(small_rows(11), (rows{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}));
    EXPECT_EQ(small_rows(12), (rows{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}));
    EXPECT_EQ(small_rows(13), (rows{0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF}));
    EXPECT_EQ(small_rows(14), rows(9, 0xFE));
    EXPECT_EQ(small_rows(15), (rows{0, 0, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8}));
    EXPECT_EQ(small_rows(127), (rows{0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0, 0}));
    EXPECT_EQ(small_rows(28), only({{3, 0x70}, {4, 0xE0}, {5, 0x70}}));
    EXPECT_EQ(__builtin_popcount(small(27)[6]), 1);
    // The expected row is taken from the table itself, so this checks only that the other rows are
    // blank; the single bit was counted just before, and its column is left open.
    EXPECT_EQ(small_rows(27), only({{6, small(27)[6]}}));
    EXPECT_EQ(small_rows(26), only({{4, small(26)[4]}}));
    for (int digit = 16; digit <= 25; ++digit)
        for (int i = 0; i < 9; ++i) {
            // These digits may use only the left four columns of rows 2 to 6; outside those rows
            // the mask 0xFF demands an empty row.
            bool inside = i >= 2 && i <= 6;
            EXPECT_EQ(small(digit)[i] & (inside ? 0x0F : 0xFF), 0) << digit << " row " << i;
        }
    for (int wide : {7, 8, 9}) {
        // The rows are merged with OR, so each column has to be used in at least one row, not in
        // every row.
        uint8_t all = 0;
        for (int i = 0; i < 9; ++i) all = uint8_t(all | small(wide)[i]);
        EXPECT_EQ(all, 0xFF) << "symbol " << wide << " is 8 columns wide";
    }
    EXPECT_NE(small(2)[0], 0);
    EXPECT_NE(small(2)[7], 0);
    EXPECT_EQ(small(2)[8], 0);
    EXPECT_NE(small(29)[0], 0);
    EXPECT_NE(small(29)[6], 0);
    EXPECT_EQ(small(29)[7] | small(29)[8], 0);
    EXPECT_NE(small(1)[0], 0); // the degree ring sits at the top
    EXPECT_EQ(small(1)[6], 0);
}
