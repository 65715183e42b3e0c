// The operator's terminal while a display runs: hung up (SIGHUP sent, or the terminal itself
// gone), and the window closed. Each time the program ends at once and the terminal gets its
// modes back.
#include "live_display.h"
#include "terminal_session.h"
#include "x_server.h"

#include <signal.h>
#include <sys/wait.h>

TEST(TerminalFaults, HangupSignalDuringADisplay) {
    for (const char* program : {"vornal", "avgspec"}) {
        SCOPED_TRACE(program);
        scratch_folder folder;
        on_terminal t;
        start_live_display(t, program, folder);
        if (HasFatalFailure()) return;
        t.send(SIGHUP);
        int status = t.end_status();
        ASSERT_NE(status, -1) << "still running after SIGHUP";
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 130))
            << "wait status " << status;
        t.expect_modes_as_at_start();
    }
}

TEST(TerminalFaults, TerminalGoneDuringADisplay) {
    for (const char* program : {"vornal", "avgspec"}) {
        SCOPED_TRACE(program);
        scratch_folder folder;
        on_terminal t;
        start_live_display(t, program, folder);
        if (HasFatalFailure()) return;
        // The kernel hangs the session up: SIGHUP from the kernel itself, then every access
        // to the terminal fails (so there are no modes left to look at).
        t.hang_up();
        int status = t.end_status();
        ASSERT_NE(status, -1) << "still running after its terminal went away";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "wait status " << status;
    }
}

TEST(TerminalFaults, WindowClosedDuringADisplay) {
    x_server server;
    if (!server.running()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    for (const char* program : {"vornal", "avgspec"}) {
        SCOPED_TRACE(program);
        scratch_folder folder;
        on_terminal t;
        std::vector<std::pair<std::string, std::string>> env = {{"PC_DISPLAY", "window"},
                                                                {"DISPLAY", server.name()}};
        start_live_display(t, program, folder, env);
        if (HasFatalFailure()) return;
        Window w = server.find(program);
        ASSERT_NE(w, Window(0)) << "no " << program << " window";
        server.close_window(w);
        int status = t.end_status();
        ASSERT_NE(status, -1) << "still running after its window was closed";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << "wait status " << status;
        t.expect_modes_as_at_start();
    }
}
