// On a terminal every prompt is seen while its answer is still to be typed.
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "program_run.h"
#include "run_folder.h"

namespace {
// Reads the terminal until text has appeared or ten seconds have passed.
bool wait_for(int terminal, const std::string& text, std::string& seen) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p = {terminal, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[512];
        ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, size_t(n));
    }
    return true;
}
} // namespace

TEST(TerminalRun, PromptsAreFlushedAndEndOfInputEndsNormally) {
    scratch_folder scratch;
    prepare_run_folder(scratch.path(), "vornal");
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(scratch.path().c_str()) != 0) _exit(120);
        setenv("PC_DISPLAY", "none", 1);
        setenv("DSPBOARD_PACE", "fast", 1);
        unsetenv("PC_KEYS");
        execl(built_program("vornal").c_str(), "vornal", static_cast<char*>(nullptr));
        _exit(121);
    }
    std::string seen;
    EXPECT_TRUE(wait_for(terminal, "(160-40000) {  5000.00000}  : ", seen)) << seen;
    ASSERT_EQ(write(terminal, "8000\n", 5), 5);
    EXPECT_TRUE(wait_for(terminal, "log display (1/0) {           0}  : ", seen)) << seen;
    ASSERT_EQ(write(terminal, "\x04", 1), 1); // end of input on a terminal
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        pollfd p = {terminal, POLLIN, 0}; // keep the terminal drained
        char buffer[512];
        if (poll(&p, 1, 50) > 0 && read(terminal, buffer, sizeof buffer) <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(terminal);
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
}
