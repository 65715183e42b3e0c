// The conversions of the operator's answers and of board.def lines, and the grid defaults.
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "vornal/control/answers.h"
#include "vornal/control/dialogue.h"
#include "vornal/control/number_text.h"
#include "in_child.h"
#include "run_folder.h"

// Checks the text-to-number conversions, the rules for reading an operator's answer and the
// default grid spacing, by tables of inputs and expected results. A conversion takes the longest
// leading part that fits, returns how many characters or digits it used, and writes a value even
// when it used none. Results start from -1 or -99, so a value left unwritten would show.
TEST(Conversions, LeadingRealTakesTheLongestDecimalNumber) {
    struct row {
        const char* text;
        double value;
        int length;
    };
    // An exponent counts only with a digit after it, so 1e and 1e+ use one character, while
    // -12.5e3x uses seven. The strtod forms inf, nan and 0x10 are not taken; 0x10 stops after its
    // 0.
    const row rows[] = {
        {"8000", 8000.0, 4},      {"8000 Hz", 8000.0, 4},   {"abc", 0.0, 0},
        {"-12.5e3x", -12500.0, 7}, {"1e", 1.0, 1},          {"1e+", 1.0, 1},
        {"2E-3", 0.002, 4},       {".5", 0.5, 2},          {"5.", 5.0, 2},
        {"+", 0.0, 0},            {"-.e3", 0.0, 0},        {"25e6", 25e6, 4},
        {"inf", 0.0, 0},          {"nan", 0.0, 0},         {"0x10", 0.0, 1},
        {"159.9", 159.9, 5},      {"40000.5", 40000.5, 7}, {"1,5", 1.0, 1},
    };
    for (const row& r : rows) {
        double value = -1;
        EXPECT_EQ(leading_real(r.text, &value), r.length) << r.text;
        EXPECT_DOUBLE_EQ(value, r.value) << r.text;
    }
    double huge;
    EXPECT_EQ(leading_real("1e999", &huge), 5);
    EXPECT_TRUE(std::isinf(huge));
}

TEST(Conversions, LeadingIntegerTakesSignAndDigits) {
    struct row {
        const char* text;
        int64_t value;
        int digits;
    };
    // The count leaves out the sign: -32768 gives 5. Digits beyond the range are still counted, 23
    // here, while the value stops at INT64_MAX or its negative.
    const row rows[] = {
        {"5", 5, 1},         {"-1", -1, 1},         {"+7", 7, 1},
        {"12abc", 12, 2},    {"abc", 0, 0},         {"-", 0, 0},
        {"- 5", 0, 0},       {"70000", 70000, 5},   {"-32768", -32768, 5},
        {"3.9", 3, 1},       {"1e3", 1, 1},         {"99999999999999999999999", INT64_MAX, 23},
        {"-99999999999999999999999", -INT64_MAX, 23},
    };
    for (const row& r : rows) {
        int64_t value = -99;
        EXPECT_EQ(leading_integer(r.text, &value), r.digits) << r.text;
        EXPECT_EQ(value, r.value) << r.text;
    }
}

TEST(Conversions, LeadingHexSkipsWhiteSpaceAndHasNoPrefix) {
    struct row {
        const char* text;
        int64_t value;
        int digits;
    };
    // A 0x prefix ends the number after its 0, and a value stops at FFFFFFFF though all 12 digits
    // are counted.
    const row rows[] = {
        {"d000\n", 0xD000, 4},   {"D000", 0xD000, 4},  {"  300\n", 0x300, 3},
        {"\t+a000", 0xA000, 4}, {"0xd000", 0, 1},     {"-1", -1, 1},
        {"xyz", 0, 0},          {"\n", 0, 0},         {"d000 window", 0xD000, 4},
        {"123456789abc", 0xFFFFFFFF, 12},
    };
    for (const row& r : rows) {
        int64_t value = -99;
        EXPECT_EQ(leading_hex(r.text, &value), r.digits) << r.text;
        EXPECT_EQ(value, r.value) << r.text;
    }
}

TEST(Answers, EmptyWhenTheFirstCodeAsASignedByteIs32OrLess) {
    // Bytes 80 and FF are -128 and -1 as signed bytes, so they count as empty, while 7F is 127 and
    // does not.
    for (const char* text : {"", " 8000", "\t8000", "\x01", "\r", "\x80x", "\xff", " "})
        EXPECT_TRUE(answer_is_empty(text)) << int(text[0]);
    for (const char* text : {"!", "8", "a", "-", "\x7f"})
        EXPECT_FALSE(answer_is_empty(text)) << text;
}

TEST(Answers, OneLineEachKeepingAt79Characters) {
    scratch_folder scratch;
    scratch.enter();
    std::string long_line(100, 'x');
    long_line.replace(0, 3, "123");
    // The 21 characters beyond the 79th are dropped with their line, so the answer after it is the
    // empty line. The carriage return before a line end is kept.
    write_file(scratch / "answers", "short\n" + long_line + "\n\nnext\r\nlast without line end");
    ASSERT_NE(std::freopen("answers", "r", stdin), nullptr);
    char answer[answer_size];
    ASSERT_TRUE(read_answer(answer));
    EXPECT_STREQ(answer, "short");
    ASSERT_TRUE(read_answer(answer));
    EXPECT_EQ(std::string(answer), long_line.substr(0, 79));
    ASSERT_TRUE(read_answer(answer));
    EXPECT_STREQ(answer, "");
    ASSERT_TRUE(read_answer(answer));
    EXPECT_STREQ(answer, "next\r");
    ASSERT_TRUE(read_answer(answer));
    EXPECT_STREQ(answer, "last without line end");
    EXPECT_FALSE(read_answer(answer));
    EXPECT_FALSE(read_answer(answer));
}

TEST(Dialogue, GridDefaultsAtTheirBoundaries) {
    struct row {
        double rate;
        int16_t spacing;
    };
    // A boundary belongs to the lower step: 5000.0 gives 200, and 5000.01 gives 500.
    const row rows[] = {
        {40064.1026, 2000}, {20000.5, 2000}, {20000.0, 1000}, {10000.5, 1000}, {10000.0, 500},
        {5000.01, 500},     {5000.0, 200},   {2000.0, 100},   {1000.0, 50},    {500.0, 20},
        {200.1, 20},        {200.0, 10},     {160.002, 10},   {0.0, 10},
    };
    for (const row& r : rows) EXPECT_EQ(default_grid_spacing(r.rate), r.spacing) << r.rate;
}
