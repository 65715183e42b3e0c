// Running the programs a measurement needs as child processes, never through a shell: timed
// by wall clock, user and system time from wait4 and peak resident memory from /usr/bin/time
// in front of the program, each in a process group of its own that ends with measure whatever
// happens.
#pragma once
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

using settings = std::vector<std::pair<std::string, std::string>>;

// How one timed run goes.
struct run_how {
    std::vector<std::string> command; // the program (a path, or a name on PATH) and arguments
    settings env = {};                // see test_environment; DSPBOARD_PACE=realtime unless set
    std::string input = {};           // standard input, then its end
    double hold_input = 0;            // seconds standard input stays open, silent, after input
    bool two_cores = false;           // held to cores 0 and 1, as taskset -c 0,1 does
    int timeout_seconds = 300;        // a bound for failures: killed then
    bool null_input = false;          // standard input /dev/null (always at its end) instead
};

// What a timed run left.
struct timed {
    bool ok = false; // started, and ended with status 0
    std::string why; // why not, for the message
    int status = -1;
    double wall = 0, user = 0, system = 0;
    long rss_kb = 0;
    std::string out, err;
};

struct started {
    pid_t pid = -1;
    double since = 0;
    std::string out_path, err_path, time_path;
};

started start_timed(const run_how& how);
timed finish_timed(started& run, int timeout_seconds = 300);
timed run_timed(const run_how& how);

// Programs started in the background and ended by the caller (feeders, stress): a pipeline,
// each command's output into the next one's input, the last one's into out_path; one
// process group.
// In the caller's process group when own_group is false.
pid_t start_pipeline(const std::vector<std::vector<std::string>>& commands,
                     const std::string& out_path = "/dev/null", bool own_group = true);
pid_t start_background(const std::vector<std::string>& command,
                       const std::string& log = "/dev/null");
void end_group(pid_t& group); // SIGTERM, then SIGKILL after a second; waits for its leader
// A server that must end in order to free what it holds beyond itself (jackd's registry of
// servers): its group gets SIGTERM on an interrupt too, and end_server gives it seconds to end
// before SIGKILL. True when it ended in order.
pid_t start_server(const std::vector<std::string>& command, const std::string& log);
bool end_server(pid_t& group, double seconds = 5);

// A process measure started that is not in a group of its own (Xvfb): ended on an interrupt.
void remember_process(pid_t pid);
void forget_process(pid_t pid);
// A tmux server of measure's (-L socket): killed on an interrupt.
void remember_tmux(const std::string& socket);
void forget_tmux(const std::string& socket);
void end_everything_on_interrupt(); // SIGINT, SIGTERM, SIGHUP; and SIGPIPE ignored

bool on_path(const std::string& program);
double now_seconds();
void sleep_seconds(double s);
void note(const std::string& text); // "measure: text" on standard error

// Settings of measure's run.
struct measure_settings {
    std::string bin;        // the programs measured
    std::string source;     // the source tree (scripts/sound-to-screen)
    std::string work;       // a scratch folder of measure's own
    std::string run_folder; // where the programs run, prepared as a user's
    int seconds = 20;       // each long real-time run
    int short_seconds = 5;  // each short one
    long fast_passes = 200000;
};
extern measure_settings measure;
