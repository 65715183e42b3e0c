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

// A child's start, made ready before the fork so that the child allocates nothing: its standard
// input written to a file in its folder, its arguments and environment as execve takes them.
struct child_start {
    std::string folder, input_path; // input_path empty: standard input closed
    std::vector<std::string> arg_text, env_text;
    std::vector<char*> argv, envp;
};
// Filled in place (its pointers point into its own texts): the arguments after argument0, the
// environment as test_environment makes it from env.
void prepare_child(child_start& start, const std::string& folder, const std::string& argument0,
                   const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env,
                   const std::optional<std::string>& input);
// In the child, after the fork: a session of its own (no controlling terminal), its folder,
// its standard input. It ends with status 126 when it cannot.
void enter_child(const child_start& start);

// The child of this process that runs program, or 0 (while run_built_program waits in another
// thread). Found by its parent and by the file it runs, however the path to it is spelt.
pid_t running_child(const std::string& program);

// What a shell command writes on standard output (its standard error as the command
// redirects it), and its exit status in *status (-1 when it did not exit).
std::string shell_output(const std::string& command, int* status = nullptr);

// How many times part stands in text (overlapping ones counted).
int count_of(const std::string& text, const std::string& part);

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
