// Child programs: started from the current directory with the argument vector given, and
// waited for. The child sees the parent's DSP board: its shared descriptor is named in the
// child's environment (DSPBOARD_SHARED_FD), and in that child's alone.
#include "pc/child.h"

#include "pc/machine.h"
#include "pc/terminal_monitor.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;
#include "board/board.h"

double child_wait_seconds = 30.0;
int child_end_signal = 0;

int run_child_program(const char* path, char* const argv[]) {
    child_end_signal = 0;
    // As under DOS, a bare name is the program of that name in the current directory; the
    // search path is not consulted.
    std::string program = std::strchr(path, '/') ? path : std::string("./") + path;

    // The board's descriptor is closed on exec; the child gets a copy that is not.
    int inherited = -1;
    if (int fd = board_share_descriptor(); fd >= 0) inherited = fcntl(fd, F_DUPFD, 3);
    std::string board_variable;
    std::vector<char*> env;
    // The child has no monitor of its own: with the terminal drawn by the parent, the child
    // must not draw on it too.
    bool no_monitor = terminal_monitor_active();
    static char display_none[] = "PC_DISPLAY=none";
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DSPBOARD_SHARED_FD=", 19) == 0) continue;
        if (no_monitor && std::strncmp(*e, "PC_DISPLAY=", 11) == 0) continue;
        env.push_back(*e);
    }
    if (no_monitor) env.push_back(display_none);
    if (inherited >= 0) {
        board_variable = "DSPBOARD_SHARED_FD=" + std::to_string(inherited);
        env.push_back(board_variable.data());
    }
    env.push_back(nullptr);

    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data());
    if (inherited >= 0) close(inherited);
    if (spawned != 0) return -1;

    // The wait is bounded: a child that hangs is stopped, and said so.
    timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) child_end_signal = WTERMSIG(status);
            return 128 + child_end_signal;
        }
        if (done < 0 && errno != EINTR) return -1;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double waited = double(now.tv_sec - started.tv_sec) + double(now.tv_nsec - started.tv_nsec) / 1e9;
        if (waited > child_wait_seconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            std::fprintf(stderr, "%s: %s did not end within %g seconds and was stopped\n",
                         machine_program_name(), path, child_wait_seconds);
            return -1;
        }
        timespec nap{0, 2000000};
        nanosleep(&nap, nullptr);
    }
}
