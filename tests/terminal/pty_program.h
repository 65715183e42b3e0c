// A program of this build on a pseudo-terminal of a given size that is its controlling
// terminal, with what it writes there kept; the reader may be made slow, as a slow link is.
#pragma once
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct pty_program {
    pid_t pid = -1;
    int terminal = -1; // the master side
    std::string seen;  // every byte the program wrote to the terminal
    // Set to answer the device attributes question (ESC [ c), as a terminal would.
    std::string attributes_reply;
};

// Starts program in folder on a terminal of columns x rows cells and width x height pixels,
// with DISPLAY, TMUX and STY unset, TERM=xterm-256color and the settings given.
bool pty_start(pty_program& p, const std::string& folder, const std::string& program, int columns,
               int rows, int width, int height,
               const std::vector<std::pair<std::string, std::string>>& settings);
// Reads at most most bytes, waiting wait_ms for the first; false at the terminal's end.
bool pty_read(pty_program& p, size_t most, int wait_ms);
// Reads as fast as the program writes until seen holds wanted, seconds at most.
bool pty_read_until(pty_program& p, const std::string& wanted, double seconds);
void pty_type(pty_program& p, const std::string& keys);
// Ends the run (end of input, then SIGKILL after ten seconds), reading all it writes; its
// exit status, -1 when it did not exit by itself.
int pty_finish(pty_program& p);
