// avgspec on the operator's terminal: when it ends, the terminal's cursor stands below the
// rows the program used, so the shell's prompt does not land in the middle of its screen.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "run_folder.h"

namespace {
using clock_type = std::chrono::steady_clock;

// Reads the terminal into seen until text has appeared (or, with text empty, until the
// program closes it); false after thirty seconds.
bool read_until(int terminal, const std::string& text, std::string& seen) {
    auto deadline = clock_type::now() + std::chrono::seconds(30);
    while (text.empty() || seen.find(text) == std::string::npos) {
        if (clock_type::now() > deadline) return false;
        pollfd p = {terminal, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) return text.empty();
        seen.append(buffer, size_t(n));
    }
    return true;
}
} // namespace

TEST(AvgspecTerminal, TheEndLeavesTheCursorBelowTheLastRowUsed) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "avgspec");
    int terminal = -1;
    winsize size = {25, 80, 0, 0};
    pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(folder.path().c_str()) != 0) _exit(126);
        for (const char* name : {"PC_SNAPSHOTS", "DSPBOARD", "DISPLAY", "WAYLAND_DISPLAY"})
            unsetenv(name);
        setenv("PC_DISPLAY", "none", 1);
        setenv("DSPBOARD_PACE", "fast", 1);
        setenv("DSPBOARD_INPUT", "tone:976.5625:0.5+noise:0.05", 1);
        setenv("PC_KEYS", "space,F3@40", 1);
        execl(VORNAL_BIN_DIR "/avgspec", "avgspec", static_cast<char*>(nullptr));
        _exit(121);
    }
    std::string seen;
    EXPECT_TRUE(read_until(terminal, "sample rate in Hz ", seen)) << seen;
    ASSERT_EQ(write(terminal, "5000\n", 5), 5);
    EXPECT_TRUE(read_until(terminal, "reference spectrum? ", seen)) << seen;
    ASSERT_EQ(write(terminal, "4\n", 2), 2);
    EXPECT_TRUE(read_until(terminal, "displayed spectrum? ", seen)) << seen;
    ASSERT_EQ(write(terminal, "1\n", 2), 2);
    EXPECT_TRUE(read_until(terminal, "", seen)) << seen;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    close(terminal);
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
