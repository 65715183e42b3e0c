// The runs the rows of measure's table are figured from. Each is made the first time a row
// asks for it and kept for the rows after, so that a row can be run alone and the whole
// table runs each program as often as its rows need and no more. A run that fails throws
// run_failed, with what the program said, and is not tried again.
#pragma once
#include "measure_run.h"

#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

struct run_failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct left_out : std::runtime_error { // a tool missing: the rows are left out of the table
    using std::runtime_error::runtime_error;
};

// A run kept once made, or why it could not be made, so that it is not tried again.
template <class T> struct kept {
    std::unique_ptr<T> value;
    std::exception_ptr failure;
};
template <class T, class F> const T& keep(kept<T>& k, F make) {
    if (k.failure) std::rethrow_exception(k.failure);
    if (!k.value) {
        try {
            k.value = std::make_unique<T>(make());
        } catch (...) {
            k.failure = std::current_exception();
            throw;
        }
    }
    return *k.value;
}

settings with(settings env, const settings& more);           // env and then more
void need(const std::string& tool, const std::string& rows); // left_out when not installed
long file_size(const std::string& path);

constexpr double tone_hz = 1000, tone_amplitude = 0.5;
constexpr double rate_40k = 40064.1026; // 6.25 MHz / 156, the board's nearest to 40000 Hz
extern const std::string tone_input;    // "tone:1000:0.5"

// A long and a short real-time run, and the passes each was given (its keys' count).
struct run_pair {
    timed long_run, short_run;
    long long_passes = 0, short_passes = 0;
};

long keys_for(double rate, double seconds); // passes in that time at that sample rate
// One vornal run to the first key after passes, answering the dialogue with rate and the
// linear or log scale; the tone unless env names another input.
timed vornal_run(const std::string& rate, bool log, long passes, settings env,
                 bool two_cores = false);
run_pair realtime_pair(const std::string& rate, double actual, const settings& env,
                       double long_seconds, double short_seconds);
const timed& checked(const timed& t, const std::string& what); // throws when it failed

// Figures from runs.
double reported_rate(const timed& t);           // vornal's own report
std::string reported_rate_text(const timed& t); // the same, as printed
std::string actual_rate_text(const timed& t);   // the sample rate it chose, as printed
double cpu_per_wall(const timed& t);
double cpu_per_wall_between(const timed& shorter, const timed& longer);
double wall_fidelity(const run_pair& p, double actual);
std::string fidelity_text(const timed& t); // "0.9981 (+-0.0034)"

// The cached runs, by what they are.
const run_pair& no_window_40k(); // with the peer cava beside the long run
const run_pair& no_window_5k();
const timed* peer_cava(); // its run beside no_window_40k, or null when not measured
struct window_runs {
    run_pair at_40k, at_5k;
    double xvfb_share = 0; // the X server's CPU per wall second during them
};
const window_runs& window_pairs();
const std::string& window_display(); // the private Xvfb, started on first use (left_out if not)
const timed& window_noise();
const run_pair& window_recorder(const std::string& kind); // "mp4", "mkv": the tone
const timed& window_recorder_noise(const std::string& kind);
std::string recording_path(const std::string& name); // in measure's folder
const run_pair& text_wait(const std::string& how);   // "pipe", "window": short and long

// The terminal as the monitor: a tmux pane of columns x rows; its bytes counted by script(1).
struct terminal_run {
    timed t;        // wall, CPU, memory from /usr/bin/time in the pane
    long bytes = 0; // written to the terminal
    std::string typescript;
};
const terminal_run& vornal_terminal(const std::string& input, const std::string& form, int columns,
                                    int rows);
const terminal_run& cava_terminal(int columns, int rows);

const timed& fast_run(bool log, bool two_cores);
std::string avgspec_rate(bool two_cores);

struct callgrind_figures {
    double instructions = 0, allocations = 0;
    std::string costliest; // the three functions that cost most per pass
};
const callgrind_figures& callgrind(const std::string& program); // "linear", "log", "avgspec"
bool callgrind_measured(const std::string& program);

// Live capture from a private sound server ("pulseaudio", "pipewire") or ALSA ("alsa").
struct capture_runs {
    run_pair at_40k, at_5k;
    std::map<int, std::string> delays; // by timer divisor: live_delay's line
    std::map<int, std::string> screen; // by rate: sound-to-screen's last line
};
const capture_runs& capture(const std::string& kind);

const std::vector<run_pair>& generator_tries();
const run_pair& generator_busy();
const timed& record_file(const std::string& kind);
std::string mb_per_minute(const std::string& path);

// The page server: web_measure (bench/web) run as a child, its figures by the words of its
// rows ("pace, 20 viewers reading and one stuck"); its browser rows are missing when node,
// chromium or the page's driver is.
const std::map<std::string, std::string>& web_figures();

// A 10-minute 44.1 kHz file ("sweep": a sweep and a tone, "pink": pink noise) rendered as the
// README gives it, Enter for every answer, --once --pace=fast --record=….mp4, on cores 0 and 1.
struct render_run {
    timed t;
    double video_seconds = 0; // the video stream's length (ffprobe)
    long bytes = 0;
};
const render_run& render(const std::string& sound);

// Capture from a private jackd (dummy driver, 48000 Hz, period of 256 frames) and a tone client.
struct jack_runs {
    run_pair at_40k;
    std::string delay;         // live_delay's line at 40064 Hz
    std::string delay_failure; // or why there is none
    double period_ms = 0;
};
const jack_runs& jack_capture();
