// The console model on the display adapter: ANSI clear and modes, text at the BIOS cursor in
// mode 3 and as 8 x 8 glyphs in mode 6, and standard output carrying exactly what was printed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine_parts.h"
#include "pc/bios.h"
#include "pc/bus.h"
#include "pc/console.h"
#include "pc/font_8x8.h"
#include "pc/screen.h"

namespace {

// Passes the length explicitly, so the text reaches the console as raw bytes and not as a C
// string.
void show(const std::string& text) { console_show(text.data(), text.size()); }

// Text memory holds two bytes a cell, the character first and its attribute after it. Row 1,
// column 0 is therefore offset 160, and the odd offset beside each character is its colour.
char cell(int row, int column) { return char(peekb(0xB800, uint16_t((row * 80 + column) * 2))); }

std::string text_row(int row, int from, int count) {
    std::string s;
    for (int c = from; c < from + count; c++) s += cell(row, c);
    return s;
}

uint8_t cga_byte(int y, int byte) {
    return peekb(0xB800, uint16_t((y >> 1) * 80 + (y & 1) * 0x2000 + byte));
}

bool glyph_at(uint8_t character, int row, int column) {
    for (int i = 0; i < 8; i++)
        if (cga_byte(row * 8 + i, column) != font_8x8[character][i]) return false;
    return true;
}

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        // The setting outlives a test. Left on, it would add cursor sequences to the captured
        // standard output.
        console_set_terminal_cursor(false);
        assemble_machine({.video_mode = 3});
    }
};

} // namespace

TEST_F(Console, TextModeWritesAtTheCursorWithDosLineEnds) {
    show("\x1b[2JAB\nC");
    EXPECT_EQ(text_row(0, 0, 3), "AB ");
    EXPECT_EQ(cell(1, 0), 'C');
    EXPECT_EQ(console_cursor_row(), 1);
    EXPECT_EQ(console_cursor_column(), 1);
    // The arguments are page, row and column: x and y land in columns 1 and 2, then z in column 0.
    bios_set_cursor(0, 24, 1);
    show("xy\rz");
    EXPECT_EQ(text_row(24, 0, 4), "zxy "); // the carriage return went back to column 0
}

TEST_F(Console, ClearHomesAndBlanksAndOtherSequencesAreSkipped) {
    bios_set_cursor(0, 10, 10);
    show("junk");
    show("\x1b[");
    show("2J"); // a sequence split between two writes
    EXPECT_EQ(text_row(10, 10, 4), "    ");
    EXPECT_EQ(peekb(0xB800, 1), 0x07);
    // The literal is split before "cY" because c is a hex digit and would otherwise be read as
    // part of \x1b. None of the skipped sequences may move the cursor, so X, Y and Z end up side
    // by side.
    show("\x1b[1;31mX\x1b[K\x1b" "cY\x1b[=7hZ");
    EXPECT_EQ(text_row(0, 0, 4), "XYZ ");
}

TEST_F(Console, LongLinesWrapAndTheBottomLineScrolls) {
    show("\x1b[2Jtop");
    // Two cells are left on the bottom row: a and b fill them, and c wraps, which scrolls the
    // screen and carries "ab" up to row 23.
    bios_set_cursor(0, 24, 78);
    show("abcd");
    EXPECT_EQ(text_row(23, 78, 2), "ab");
    EXPECT_EQ(text_row(24, 0, 3), "cd ");
    EXPECT_EQ(text_row(0, 0, 3), "   "); // "top" scrolled off
    show("\n");
    EXPECT_EQ(text_row(23, 0, 2), "cd");
    EXPECT_EQ(console_cursor_row(), 24);
}

TEST_F(Console, GraphicsModeDrawsEightByEightGlyphs) {
    show("\x1b[=6h");
    EXPECT_EQ(screen_mode(), 6);
    show("A");
    EXPECT_TRUE(glyph_at('A', 0, 0));
    bios_set_cursor(0, 24, 1);
    show("Rate");
    EXPECT_TRUE(glyph_at('R', 24, 1));
    EXPECT_TRUE(glyph_at('e', 24, 4));
    show("\n");
    EXPECT_TRUE(glyph_at('R', 23, 1)); // scrolled up by one text row
    EXPECT_TRUE(glyph_at(' ', 24, 1));
    show("\x1b[2J");
    EXPECT_EQ(screen_mode(), 6);
    EXPECT_TRUE(glyph_at(' ', 23, 1));
    EXPECT_EQ(console_cursor_row(), 0);
    show("\x1b[=3h");
    EXPECT_EQ(screen_mode(), 3);
}

TEST_F(Console, StandardOutputCarriesExactlyWhatWasPrinted) {
    testing::internal::CaptureStdout();
    // 12.25 is an exact tie and rounds to the even digit, 12.2; the width of 5 adds the second
    // space after "Rate".
    console_printf("\x1b[2J%s %5.1f\n", "Rate", 12.25);
    bios_set_cursor(0, 3, 4);
    console_printf("\x1b[=6h%c", 'x');
    std::string big(700, 'q');
    console_printf("%s", big.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[2JRate  12.2\n\x1b[=6hx" + big);
}

TEST_F(Console, OnATerminalCursorMovesReachTheTerminalToo) {
    console_set_terminal_cursor(true);
    testing::internal::CaptureStdout();
    console_printf("\x1b[2J");
    bios_set_cursor(0, 24, 1);
    bios_set_cursor(1, 3, 3); // another display page: not the terminal's business
    console_printf("x");
    std::string out = testing::internal::GetCapturedStdout();
    console_set_terminal_cursor(false);
    // BIOS positions count from 0 and the terminal's from 1, so row 24, column 1 becomes 25;2. The
    // clear is followed by an explicit home, because 2J alone need not move a terminal's cursor.
    EXPECT_EQ(out, "\x1b[2J\x1b[H\x1b[25;2Hx");
}
