// avgspec on the operator's terminal: when it ends, the terminal's cursor stands below the
// rows the program used, so the shell's prompt does not land in the middle of its screen.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "program_run.h"
#include "run_folder.h"
#include "terminal_session.h"

TEST(AvgspecTerminal, TheEndLeavesTheCursorBelowTheLastRowUsed) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "avgspec");
    on_terminal t;
    ASSERT_TRUE(t.start(folder.path(),
                        {.program = built_program("avgspec"),
                         .env = {{"DSPBOARD_INPUT", "tone:976.5625:0.5+noise:0.05"},
                                 {"PC_KEYS", "space,F3@40"}},
                         .size = {25, 80, 0, 0}}));
    EXPECT_TRUE(t.wait_for("sample rate in Hz ")) << t.output();
    t.type("5000\n");
    EXPECT_TRUE(t.wait_for("reference spectrum? ")) << t.output();
    t.type("4\n");
    EXPECT_TRUE(t.wait_for("displayed spectrum? ")) << t.output();
    t.type("1\n");
    int status = t.end_status(); // everything it wrote read, to its last byte
    const std::string& seen = t.output();
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    // The live screen's last row is the status line, row 25 of the terminal: the end moves the
    // cursor there and on to the next line.
    size_t live = seen.rfind("Scale= ");
    ASSERT_NE(live, std::string::npos) << seen;
    size_t end_move = seen.rfind("\x1b[25;1H");
    ASSERT_NE(end_move, std::string::npos) << seen.substr(seen.rfind("\x1b["));
    EXPECT_EQ(seen.substr(end_move), "\x1b[25;1H\r\n");
}
