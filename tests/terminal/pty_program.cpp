/*
 * Runs a built program on a pseudo-terminal and collects what it writes. pty_start() fills in the
 * pid and the master side, the waiting calls all read through pty_read(), which appends to seen
 * and answers the attributes question, and pty_finish() ends the run and closes the terminal. The
 * program blocks once the terminal's buffer is full, so a test that stops reading also stops the
 * program.
 */
#include "pty_program.h"

#include "program_run.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using clock_type = std::chrono::steady_clock;
}

bool pty_start(pty_program& p, const std::string& folder, const std::string& program, int columns,
               int rows, int width, int height,
               const std::vector<std::pair<std::string, std::string>>& settings) {
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_xpixel = static_cast<unsigned short>(width);
    size.ws_ypixel = static_cast<unsigned short>(height);
    std::string path = built_program(program);
    p.pid = forkpty(&p.terminal, nullptr, nullptr, &size);
    if (p.pid < 0) return false;
    if (p.pid == 0) {
        // The codes 120 (folder not entered) and 121 (program not started) come back from
        // pty_finish() as the exit status.
        if (chdir(folder.c_str()) != 0) _exit(120);
        for (const char* name : {"TMUX", "STY", "DISPLAY", "WAYLAND_DISPLAY", "COLORTERM", "PC_KEYS",
                                 "PC_TERMINAL_GRAPHICS", "PC_TERMINAL_SYMBOLS", "PC_TERMINAL_FIT"})
            unsetenv(name);
        setenv("TERM", "xterm-256color", 1);
        setenv("PC_DISPLAY", "terminal", 1);
        setenv("DSPBOARD_PACE", "realtime", 1);
        // Applied last, so a test's settings win over the values above and can bring back a
        // variable just unset.
        for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
        execl(path.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(121);
    }
    return true;
}

// True also when nothing came within wait_ms: it says that the terminal is still open, not that
// seen has grown. A small most makes the reader slow.
bool pty_read(pty_program& p, size_t most, int wait_ms) {
    pollfd ready = {p.terminal, POLLIN, 0};
    if (poll(&ready, 1, wait_ms) <= 0) return true;
    char buffer[65536];
    ssize_t n = read(p.terminal, buffer, std::min(most, sizeof buffer));
    if (n <= 0) return false;
    // The three-byte question may be split between two reads. If seen ends in ESC [ at 100 bytes,
    // the search starts at 92 and finds it once the c arrives.
    size_t before = p.seen.size() > 8 ? p.seen.size() - 8 : 0;
    p.seen.append(buffer, size_t(n));
    if (!p.attributes_reply.empty() && p.seen.find("\x1b[c", before) != std::string::npos) {
        ssize_t w = write(p.terminal, p.attributes_reply.data(), p.attributes_reply.size());
        (void)w;
        // Emptied so that the question is answered once only.
        p.attributes_reply.clear();
    }
    return true;
}

// The whole of seen is searched, so text that came before the call counts at once.
bool pty_read_until(pty_program& p, const std::string& wanted, double seconds) {
    auto until = clock_type::now() + std::chrono::duration<double>(seconds);
    while (p.seen.find(wanted) == std::string::npos) {
        if (clock_type::now() > until || !pty_read(p, 65536, 50)) break;
    }
    return p.seen.find(wanted) != std::string::npos;
}

void pty_type(pty_program& p, const std::string& keys) {
    ssize_t n = write(p.terminal, keys.data(), keys.size());
    (void)n;
}

int pty_finish(pty_program& p) {
    if (p.pid <= 0) return -1;
    // The end of input at a question: the run ends. Typed once the program waits for the
    // answer in its key modes: a Ctrl D that the terminal gets while still in its line modes
    // is its own end of file, which the program would read as a NUL typed into the answer.
    int status = 0;
    bool killed = false;
    // The first Ctrl D is typed after 0.3 s, then one each second, in case an earlier one came too
    // soon; SIGKILL follows after 10.3 s.
    auto again = clock_type::now() + std::chrono::milliseconds(300);
    auto until = again + std::chrono::seconds(10);
    while (waitpid(p.pid, &status, WNOHANG) == 0) {
        if (clock_type::now() >= again) {
            pty_type(p, "\x04");
            again += std::chrono::seconds(1);
        }
        if (clock_type::now() > until) {
            kill(p.pid, SIGKILL);
            waitpid(p.pid, &status, 0);
            killed = true;
            break;
        }
        // Reading goes on during the wait, or a program blocked on a full terminal would never
        // reach its exit.
        pty_read(p, 65536, 20);
    }
    // Output written just before the exit may still be unread. 50 ms of silence ends this too, as
    // a process the program started may hold the terminal open.
    while (pty_read(p, 65536, 50) && poll(nullptr, 0, 0) == 0) {
        pollfd ready = {p.terminal, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) break;
    }
    close(p.terminal);
    p.terminal = -1;
    p.pid = -1;
    // Death by a signal gives -1 too, whether or not it was sent from here.
    if (killed || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
