// On a terminal every prompt is seen while its answer is still to be typed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "program_run.h"
#include "run_folder.h"
#include "terminal_session.h"

TEST(TerminalRun, PromptsAreFlushedAndEndOfInputEndsNormally) {
    scratch_folder scratch;
    prepare_run_folder(scratch.path(), "vornal");
    on_terminal t;
    ASSERT_TRUE(t.start(scratch.path(), {.program = built_program("vornal")}));
    EXPECT_TRUE(t.wait_for("(160-40000) {  5000.00000}  : ")) << t.output();
    t.type("8000\n");
    EXPECT_TRUE(t.wait_for("log display (1/0) {           0}  : ")) << t.output();
    t.type("\x04"); // end of input on a terminal
    int status = t.end_status();
    ASSERT_TRUE(WIFEXITED(status)) << t.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << t.output();
}
