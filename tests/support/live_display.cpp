/*
 * Takes a program to its running display by waiting for each prompt before typing its answer, so
 * that no key goes out ahead of its question and a failed wait reports the output so far.
 */
#include "live_display.h"

#include "program_run.h"

#include <gtest/gtest.h>

namespace {
void vornal_display(on_terminal& t) {
    for (const char* prompt : {"(160-40000)", "(1/0)", "(0-7)", "in Hertz"}) {
        ASSERT_TRUE(t.wait_for(prompt)) << t.output();
        t.type("\n");
    }
    ASSERT_TRUE(t.wait_for("tms320 loaded")) << t.output();
}

void avgspec_loop(on_terminal& t) {
    ASSERT_TRUE(t.wait_for("sample rate in Hz")) << t.output();
    t.type("5000\n");
    ASSERT_TRUE(t.wait_for("reference spectrum?")) << t.output();
    t.type("2\n");
    ASSERT_TRUE(t.wait_for("Hit any character when ready")) << t.output();
    t.type("x");
    ASSERT_TRUE(t.wait_for("each displayed spectrum?")) << t.output();
    // Measured before the answer is typed, so that the wait below counts a screen switch however
    // soon it follows.
    size_t asked = t.output().size();
    t.type("1\n");
    ASSERT_TRUE(t.wait_for("\x1b[=6h", asked)) << t.output(); // the loop's graphics screen
}
} // namespace

void start_live_display(on_terminal& t, const std::string& program, const scratch_folder& folder,
                        const std::vector<std::pair<std::string, std::string>>& env) {
    ASSERT_TRUE(program == "vornal" || program == "avgspec") << program;
    prepare_run_folder(folder.path(), program);
    ASSERT_TRUE(t.start(folder.path(), {.program = built_program(program), .env = env}));
    if (program == "vornal")
        vornal_display(t);
    else
        avgspec_loop(t);
    // A fatal assertion returns only from the helper it stands in, so without this the run would
    // go on after a failed dialogue.
    if (testing::Test::HasFatalFailure()) return;
    t.let_run(300);
}
