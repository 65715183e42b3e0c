// Standard input that ends at a question, or is closed from the start: the program ends
// normally at that question (status 0), without taking the end for an answer and without
// reading anything else in its place.
#include <gtest/gtest.h>

#include "program_run.h"
#include "run_folder.h"

namespace {
const char* const rate_prompt = "enter sample rate in Hz (160-40000)";
const char* const log_prompt = "log display (1/0)";
const char* const shift_prompt = "enter shift count (0-7)";
const char* const grid_prompt = "enter grid spacing in Hertz";

// The last thing printed is the prompt of the question the input ended at.
void expect_ended_at(const program_result& run, const std::string& prompt, int times = 1) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    size_t at = run.out.rfind(prompt);
    ASSERT_NE(at, std::string::npos) << run.out;
    std::string rest = run.out.substr(at + prompt.size());
    EXPECT_EQ(rest.find('\n'), std::string::npos) << "after the prompt: " << rest;
    int seen = 0;
    for (size_t p = run.out.find(prompt); p != std::string::npos; p = run.out.find(prompt, p + 1))
        ++seen;
    EXPECT_EQ(seen, times);
}
} // namespace

TEST(InputEnded, VornalAtEveryQuestion) {
    const struct {
        std::string answers;
        const char* prompt;
        int times;
    } rows[] = {
        {"", rate_prompt, 1},
        {"\n", log_prompt, 1},
        {"\n\n", shift_prompt, 1},
        {"\n\n\n", grid_prompt, 1},
        {"\n1\n", grid_prompt, 1},    // logarithmic display: no shift count asked
        {"100\n", rate_prompt, 2},    // out of range, asked again
        {"\n\n9\n", shift_prompt, 2}, // out of range, asked again
        {"\n\n\n0\n", grid_prompt, 2}, // no grid of 0 Hz, asked again
        {"8000", log_prompt, 1},      // a last line without its line break is an answer
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("answers \"" + r.answers + "\"");
        scratch_folder folder;
        prepare_run_folder(folder.path(), "vornal");
        program_result run = run_built_program(
            folder.path(), {.program = built_program("vornal"), .input = r.answers});
        expect_ended_at(run, std::string(r.prompt) + " {", r.times);
        EXPECT_EQ(run.out.find("tms320 loaded"), std::string::npos);
    }
}

TEST(InputEnded, AvgspecAtTheQuestionsBeforeTheReference) {
    const struct {
        std::string answers;
        const char* prompt;
        int times;
    } rows[] = {
        {"", "Input desired sample rate in Hz ", 1},
        {"5\n", "Input desired sample rate in Hz ", 2},     // out of range, asked again
        {"fast\n", "Input desired sample rate in Hz ", 2},  // not a number, asked again
        {"5000\n", "How many samples in reference spectrum? ", 1},
        {"5000\n0\n", "How many samples in reference spectrum? ", 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("answers \"" + r.answers + "\"");
        scratch_folder folder;
        prepare_run_folder(folder.path(), "avgspec");
        program_result run = run_built_program(
            folder.path(), {.program = built_program("avgspec"), .input = r.answers});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        size_t at = run.out.rfind(r.prompt);
        ASSERT_NE(at, std::string::npos) << run.out;
        // Only the return to the text screen follows.
        EXPECT_EQ(run.out.substr(at + std::string(r.prompt).size()), "\x1b[=3h");
    }
}

// A closed standard input must not become whatever file the program opens next (board.def,
// the board's shared memory): the first question finds it ended.
TEST(InputEnded, StandardInputClosedFromTheStart) {
    {
        scratch_folder folder;
        prepare_run_folder(folder.path(), "vornal");
        program_result run = run_built_program(folder.path(), {.program = built_program("vornal")});
        expect_ended_at(run, std::string(rate_prompt) + " {");
    }
    {
        scratch_folder folder;
        prepare_run_folder(folder.path(), "avgspec");
        program_result run =
            run_built_program(folder.path(), {.program = built_program("avgspec")});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find("Rate ="), std::string::npos) << run.out;
    }
}

// After a display run: the next cycle asks again and finds the input ended.
TEST(InputEnded, VornalInItsSecondCycle) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    program_result run = run_built_program(folder.path(), {.program = built_program("vornal"),
                                                           .input = "\n\n\n\n",
                                                           .env = {{"PC_KEYS", "x@10"}}});
    expect_ended_at(run, std::string(rate_prompt) + " {", 2);
    EXPECT_NE(run.out.find("tms320 loaded"), std::string::npos);
}

TEST(InputEnded, AvgspecAfterTheReference) {
    const std::string each = "How many samples for each displayed spectrum? ";
    const std::string tconst = " tconst currently = 0.5000000 --- Enter new value: ";
    const struct {
        const char* what;
        std::string answers, keys, prompt;
    } rows[] = {
        {"the count for each displayed spectrum", "5000\n2\n", "x", each},
        {"the F10 question", "5000\n2\n1\n", "x,F10@3", tconst},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        scratch_folder folder;
        prepare_run_folder(folder.path(), "avgspec");
        program_result run = run_built_program(folder.path(), {.program = built_program("avgspec"),
                                                               .input = r.answers,
                                                               .env = {{"PC_KEYS", r.keys}}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        size_t at = run.out.rfind(r.prompt);
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(at + r.prompt.size()), "\x1b[=3h");
    }
}

// The key after the reference with no key source at all: the wait could never end.
TEST(InputEnded, AvgspecKeyWaitWithNoKeySource) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "avgspec");
    program_result run = run_built_program(folder.path(), {.program = built_program("avgspec"),
                                                           .input = "5000\n2\n"});
    EXPECT_NE(run.out.find("Hit any character when ready"), std::string::npos);
    EXPECT_EQ(run.err, "avgspec: no key can arrive: PC_KEYS holds no keys, standard input is "
                       "not a terminal and no window is shown\n");
    EXPECT_EQ(run.status, 3);
}

// Standard input that cannot be read at all is no end of the answers: said, status 1.
TEST(InputEnded, StandardInputThatCannotBeReadIsSaid) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    program_run run{.program = "/bin/sh",
                    .args = {"-c", "exec '" + built_program("vornal") + "' < ."}};
    program_result r = run_built_program(folder.path(), run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vornal: cannot read the answers from standard input: Is a directory\n");
    EXPECT_NE(r.out.find(rate_prompt), std::string::npos) << r.out;
}
