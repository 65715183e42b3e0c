// Running a built program as a user meets it: in a folder of its own, with answers on standard
// input (or none), the machine's settings given, without a controlling terminal, bounded.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct program_run {
    std::string program = {};              // path of the program (built_program(...))
    std::string argument0 = {};            // argument 0; empty: the program's path
    std::vector<std::string> args = {};    // after argument 0
    std::optional<std::string> input = {}; // standard input; none: standard input closed
    std::vector<std::pair<std::string, std::string>> env = {}; // see test_environment
    long file_size_limit = -1; // RLIMIT_FSIZE in bytes (writes beyond it fail: SIGXFSZ ignored)
    bool as_nobody = false;    // started as the user nobody (when the tests run as root)
    int timeout_seconds = 120;
};

struct program_result {
    int status = -1; // exit status; -1 when it ended by a signal or was stopped
    int signal = 0;  // the signal that ended it
    bool timed_out = false;
    std::string out, err;
};

// Runs the program in folder and waits for it; one that outlives its time is killed.
program_result run_built_program(const std::string& folder, const program_run& run);

// The child of this process that runs program, or 0 (while run_built_program waits in another
// thread). Found by its parent and by the file it runs, however the path to it is spelt.
pid_t running_child(const std::string& program);

// How the run ended, with its standard error, for the message of a failed check.
std::string describe(const program_result& result);

// The environment of a program run by a test: the caller's, less its own PC_*, DSPBOARD*,
// display (DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER) and terminal multiplexer (TMUX, STY)
// settings and any variable named in settings; then PC_DISPLAY=none, DSPBOARD_PACE=fast and
// settings (replacing those two when named). As "NAME=value" entries.
std::vector<std::string> test_environment(
    const std::vector<std::pair<std::string, std::string>>& settings);

std::string built_program(const std::string& name);   // a program of this build
std::string generated_image(const std::string& name); // a generated program image
