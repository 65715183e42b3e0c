// The operator's answers: formatted scans over standard input, refused words dropped, the end
// of the input told apart, and the DOS-style echo of typed lines onto the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "avgspec/answers.h"
#include "machine_parts.h"
#include "pc/bus.h"
#include "pc/console.h"

namespace {

// Standard input from a scratch file holding text.
void input_from(const std::string& text) {
    char name[] = "/tmp/avgspec-answers-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    ASSERT_NE(std::freopen(name, "r", stdin), nullptr);
    unlink(name);
}

} // namespace

TEST(Answers, RealsIntegersRefusedWordsAndTheEnd) {
    set_answer_echo(false);
    input_from("79.9 abc 5e3\n\n  nan 12x -7 +3 99999999999 40000.09");
    float r = 0.0f;
    int32_t n = 0;
    EXPECT_EQ(read_real_answer(r), answer::number);
    EXPECT_EQ(r, 79.9f);
    EXPECT_EQ(read_real_answer(r), answer::not_a_number); // "abc" dropped
    EXPECT_EQ(read_real_answer(r), answer::number);
    EXPECT_EQ(r, 5000.0f); // on the same line
    EXPECT_EQ(read_real_answer(r), answer::not_a_number); // "nan", past an empty line
    EXPECT_EQ(r, 5000.0f);                                // left as it was
    EXPECT_EQ(read_integer_answer(n), answer::number);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(read_integer_answer(n), answer::not_a_number); // the "x" that followed
    EXPECT_EQ(read_integer_answer(n), answer::number);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(read_integer_answer(n), answer::number);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(read_integer_answer(n), answer::number);
    EXPECT_EQ(n, INT32_MAX);
    EXPECT_EQ(read_real_answer(r), answer::number); // a last line without its line feed
    EXPECT_EQ(r, 40000.09f);
    EXPECT_EQ(read_real_answer(r), answer::end_of_input);
    EXPECT_EQ(read_integer_answer(n), answer::end_of_input);
}

TEST(Answers, TypedLinesAreEchoedOntoTheScreenOnly) {
    console_set_terminal_cursor(false);
    assemble_machine({.video_mode = 3});
    set_answer_echo(true);
    input_from("5000\n7\n");
    testing::internal::CaptureStdout();
    console_printf("rate? ");
    float r = 0.0f;
    EXPECT_EQ(read_real_answer(r), answer::number);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "rate? ");
    std::string row0, row1;
    for (int c = 0; c < 10; c++) row0 += char(peekb(0xB800, uint16_t(c * 2)));
    EXPECT_EQ(row0, "rate? 5000");
    EXPECT_EQ(console_cursor_row(), 1);
    EXPECT_EQ(console_cursor_column(), 0);
}
