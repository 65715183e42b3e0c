/*
 * Makes the runs that the rows take their figures from, and works out those figures. Most
 * real-time measurements are pairs, a short and a long run of the same thing, so that subtracting
 * one from the other removes what starting and ending cost. Results stay in static variables
 * inside the functions, and several rows can share them. The window runs share one Xvfb started by
 * window_display, and the terminal runs go through in_pane, which reads its figures from a file
 * written inside tmux. A missing tool is thrown as left_out, a run that went wrong as run_failed.
 */
#include "measure_runs.h"

#include "run_folder.h"
#include "sound_server.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "x_server.h"

namespace fs = std::filesystem;

// What vornal_run feeds in unless its env has a DSPBOARD_INPUT of its own.
const std::string tone_input = "tone:1000:0.5";

namespace {
// Gives the first group of the last match, or an empty string when nothing matches; the callers
// decide whether that is an error.
std::string last_match(const std::string& text, const std::regex& pattern) {
    std::string found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
        found = (*it)[1].str();
    return found;
}

// The lines given on standard input: for "40000" they are 40000, 0, 1 and an empty one, or with
// log 40000, 1 and an empty one.
std::string vornal_answers(const std::string& rate, bool log) {
    return log ? rate + "\n1\n\n" : rate + "\n0\n1\n\n";
}

} // namespace

// Only appends: a name in both lists is then there twice, the one from more last. vornal_run
// reduces such doubles to the last value.
settings with(settings env, const settings& more) {
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

void need(const std::string& tool, const std::string& rows) {
    if (!on_path(tool))
        throw left_out(tool + " is missing (scripts/install-deps bench installs it): " + rows +
                       " left out");
}

// A file that is not there counts as empty, which lets in_pane wait for one that has yet to be
// written.
long file_size(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? long(s.st_size) : 0;
}

// Passes of 512 samples that fit in the time, rounded to the nearest: 40064.1 / 512 * 20 =
// 1565.004 gives 1565, and 5000 / 512 * 20 = 195.3 gives 195.
long keys_for(double rate, double seconds) {
    return long(rate / 512 * seconds + 0.5);
}

// Hands back the very run it was given, so a temporary has to be copied within the same statement.
// The message carries at most the last 600 bytes of standard error.
const timed& checked(const timed& t, const std::string& what) {
    if (!t.ok) {
        std::string tail = t.err.size() > 600 ? t.err.substr(t.err.size() - 600) : t.err;
        throw run_failed(what + " failed (" + t.why + "): " + tail);
    }
    return t;
}

// Does not judge the run: callers pass it to checked, some only after ending what ran beside it.
// Settings in env win over the two made here, so PC_KEYS can be replaced too, and passes then has
// no effect.
timed vornal_run(const std::string& rate, bool log, long passes, settings env, bool two_cores) {
    settings given = {{"PC_KEYS", "x@" + std::to_string(passes)}, {"DSPBOARD_INPUT", tone_input}};
    for (const auto& e : env) { // a later setting replaces an earlier one
        auto same =
            std::find_if(given.begin(), given.end(), [&](auto& g) { return g.first == e.first; });
        if (same != given.end())
            same->second = e.second;
        else
            given.push_back(e);
    }
    run_how how{{measure.bin + "/vornal"}, given, vornal_answers(rate, log)};
    how.two_cores = two_cores;
    return run_timed(how);
}

// rate is the text vornal is given, actual the rate in Hz its passes are counted with: 40000 goes
// with 40064.1. The short run is checked first, so a failure there costs no long run.
run_pair realtime_pair(const std::string& rate, double actual, const settings& env,
                       double long_seconds, double short_seconds) {
    run_pair p;
    p.short_passes = keys_for(actual, short_seconds);
    p.short_run = vornal_run(rate, false, p.short_passes, env);
    checked(p.short_run, "vornal's short run at " + rate + " Hz");
    p.long_passes = keys_for(actual, long_seconds);
    p.long_run = vornal_run(rate, false, p.long_passes, env);
    checked(p.long_run, "vornal's run at " + rate + " Hz");
    return p;
}

// Throws when the line is missing, whereas actual_rate_text returns an empty string, which
// fidelity_text reads as 0 and rejects.
std::string reported_rate_text(const timed& t) {
    static const std::regex rate("execution rate was ([0-9.]*) passes per second");
    std::string r = last_match(t.out, rate);
    if (r.empty()) throw run_failed("vornal reported no execution rate");
    return r;
}

double reported_rate(const timed& t) {
    return std::atof(reported_rate_text(t).c_str());
}

std::string actual_rate_text(const timed& t) {
    static const std::regex rate("actual sample rate will be ([0-9.]*) Hz");
    return last_match(t.out, rate);
}

double cpu_per_wall(const timed& t) {
    return t.wall > 0 ? (t.user + t.system) / t.wall : 0;
}

// The share of a core used while running steadily: with 0.6 s of processor time in 5.5 s and 2.1 s
// in 20.5 s it is 1.5 / 15 = 0.1. The two walls must differ.
double cpu_per_wall_between(const timed& shorter, const timed& longer) {
    return (longer.user + longer.system - shorter.user - shorter.system) /
           (longer.wall - shorter.wall);
}

// Passes done per second by the wall clock, over the passes real time asks for; 1 is exact. With
// 391 and 1565 passes and walls 15 s apart: 1174 / 15 = 78.27, over 78.25 is 1.0002.
double wall_fidelity(const run_pair& p, double actual) {
    return double(p.long_passes - p.short_passes) / (p.long_run.wall - p.short_run.wall) /
           (actual / 512);
}

// vornal times its run in BIOS ticks of 54.9 ms and prints the rate to 0.1 passes a second:
// both bound how exact the figure can be.
std::string fidelity_text(const timed& t) {
    double r = reported_rate(t), a = std::atof(actual_rate_text(t).c_str());
    if (a <= 0) throw run_failed("vornal reported no sample rate");
    double most = a / 512;
    char text[64];
    // For a reported 78.2 at 40064.1 Hz over 20 s: 78.2 / 78.25 = 0.9994, and the bound is 0.0549
    // / 20 + 0.05 / 78.25 = 0.0034. The 0.05 is half the last printed digit. The run must have
    // lasted measure.seconds, as the bound divides by that.
    std::snprintf(text, sizeof text, "%.4f (+-%.4f)", r / most,
                  0.0549 / measure.seconds + 0.05 / most);
    return text;
}

// ---- no window, with the peer cava beside the long run at 40000 Hz ----
namespace {
// Filled by no_window_40k when cava ran, and left null otherwise; peer_cava makes sure of that run
// before looking.
std::unique_ptr<timed> cava_beside;

// The rate and sample size must be those start_cava_feeder produces: the FIFO carries bare samples
// with no header to tell them.
void write_cava_config(const std::string& path, const std::string& fifo) {
    write_file(path, "[general]\nbars = 16\nframerate = 60\nsleep_timer = 0\n[input]\n"
                     "method = fifo\nsource = " +
                         fifo +
                         "\nsample_rate = 44100\nsample_bits = 16\n"
                         "[output]\nmethod = raw\nraw_target = /dev/stdout\ndata_format = ascii\n"
                         "ascii_max_range = 1000\nbar_delimiter = 59\nframe_delimiter = 10\n"
                         "channels = stereo\n");
}

// sox's tone or white noise at 44100 Hz stereo, paced to real time by pv, into a FIFO.
pid_t start_cava_feeder(const std::string& fifo, const std::string& sound, int seconds) {
    std::vector<std::string> sox = {
        "sox", "-q", "-n",     "-r", "44100", "-c", "2",     "-b",
        "16",  "-e", "signed", "-t", "raw",   "-",  "synth", std::to_string(seconds),
        sound};
    if (sound == "sine")
        sox.insert(sox.end(), {"1000", "vol", "0.5"});
    else
        sox.insert(sox.end(), {"vol", "0.5"});
    // pv's limit is real time in bytes: 44100 samples * 2 channels * 2 bytes = 176400 a second.
    // Without it sox would write as fast as cava reads.
    return start_pipeline({sox, {"pv", "-q", "-L", "176400"}}, fifo);
}

bool have_cava() {
    return on_path("cava") && on_path("sox") && on_path("pv");
}
} // namespace

// Unlike realtime_pair it makes the long run first, with cava running during that one only; the
// short run has the machine without it.
const run_pair& no_window_40k() {
    static kept<run_pair> k;
    return keep(k, [] {
        run_pair p;
        note("real time, no window: 40000 Hz for " + std::to_string(measure.seconds) +
             " s (cava beside it), then 5000 Hz");
        settings none = {{"PC_DISPLAY", "none"}};
        started cava;
        pid_t feeder = -1;
        if (have_cava()) {
            std::string fifo = measure.work + "/cava.fifo", config = measure.work + "/cava.conf";
            // The FIFO has to exist before the feeder opens it: its output is opened with O_CREAT,
            // which would otherwise make a plain file of that name.
            mkfifo(fifo.c_str(), 0600);
            write_cava_config(config, fifo);
            // The feeder waits until cava opens the FIFO.
            feeder = start_cava_feeder(fifo, "sine", measure.seconds + 2);
            cava = start_timed(
                {{"timeout", "-s", "INT", std::to_string(measure.seconds), "cava", "-p", config}});
        }
        p.long_passes = keys_for(40064.1, measure.seconds);
        p.long_run = vornal_run("40000", false, p.long_passes, none);
        // cava and its feeder are ended before vornal's run is checked: a failure thrown earlier
        // would leave them running.
        if (cava.pid > 0) {
            cava_beside = std::make_unique<timed>(finish_timed(cava, measure.seconds + 30));
            end_group(feeder);
        }
        checked(p.long_run, "vornal's run at 40000 Hz");
        p.short_passes = keys_for(40064.1, measure.short_seconds);
        p.short_run =
            checked(vornal_run("40000", false, p.short_passes, none), "vornal's short run");
        return p;
    });
}

// Judged by wall and not by ok: timeout exits with 124 when it had to interrupt cava, which is how
// this run normally ends.
const timed* peer_cava() {
    no_window_40k();
    return cava_beside && cava_beside->wall > 0 ? cava_beside.get() : nullptr;
}

const run_pair& no_window_5k() {
    static kept<run_pair> k;
    return keep(k, [] {
        return realtime_pair("5000", 5000, {{"PC_DISPLAY", "none"}}, measure.seconds,
                             measure.short_seconds);
    });
}

// ---- the window, on a private Xvfb ----
namespace {
std::unique_ptr<x_server> xvfb;
// Set before the attempt, so there is only one: after a missing or failed Xvfb each later call
// goes straight to left_out.
bool xvfb_tried = false;

// User and system time Xvfb has used since its start, from /proc. xvfb must be set, so
// window_display has to come first. Returns 0 when the text cannot be read as expected.
double xvfb_cpu_seconds() {
    std::string stat = read_file("/proc/" + std::to_string(xvfb->pid()) + "/stat");
    // The program's name stands in brackets and may itself hold spaces or brackets, so fields are
    // counted from the last ")".
    size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    // After the name: state is field 3, utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    // Steps over ") " to field 3, which becomes fields[0]; so field 14 is fields[11] and field 15
    // is fields[12], and 13 entries are needed.
    size_t at = end + 2;
    while (at < stat.size()) {
        size_t space = stat.find(' ', at);
        fields.push_back(stat.substr(at, space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    if (fields.size() < 13) return 0;
    // The kernel counts in clock ticks: at 100 a second, 250 + 50 ticks are 3 s.
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) /
           double(sysconf(_SC_CLK_TCK));
}

settings window_env() {
    return {{"PC_DISPLAY", "window"}, {"DISPLAY", window_display()}};
}
} // namespace

// Starts the Xvfb on first use and gives its display's name. Anything that sets DISPLAY goes
// through here, so asking for a window's settings may start the server or throw left_out.
const std::string& window_display() {
    if (!xvfb_tried) {
        xvfb_tried = true;
        need("Xvfb", "the window rows");
        xvfb = std::make_unique<x_server>("1600x1200x24");
        if (xvfb->running()) remember_process(xvfb->pid());
    }
    if (!xvfb || !xvfb->running())
        throw left_out("Xvfb did not start: the window rows are left out");
    return xvfb->name();
}

const window_runs& window_pairs() {
    static kept<window_runs> k;
    return keep(k, [] {
        // Before the first reading of the processor time, which needs the server to be there.
        window_display();
        note("real time, window under Xvfb: 40000 Hz, then 5000 Hz");
        window_runs w;
        double x0 = xvfb_cpu_seconds(), t0 = now_seconds();
        w.at_40k =
            realtime_pair("40000", 40064.1, window_env(), measure.seconds, measure.short_seconds);
        w.at_5k = realtime_pair("5000", 5000, window_env(), measure.seconds, measure.short_seconds);
        double x1 = xvfb_cpu_seconds(), t1 = now_seconds();
        // Over all four runs, their starting and ending included: 1.5 s of processor time in 50 s
        // would be 0.03.
        w.xvfb_share = (x1 - x0) / (t1 - t0);
        return w;
    });
}

// The run is stored before it is checked, so a failed one is not repeated: each later call throws
// for the same run again.
const timed& window_noise() {
    static std::unique_ptr<timed> t;
    if (!t) {
        window_display();
        t = std::make_unique<timed>(
            vornal_run("40000", false, keys_for(40064.1, measure.seconds),
                       with(window_env(), {{"DSPBOARD_INPUT", "noise:0.3"}})));
    }
    return checked(*t, "vornal's window run on noise");
}

std::string recording_path(const std::string& name) {
    return measure.work + "/" + name;
}

// kind is both the key and the ending of the recording's name, one pair for each. Both runs of a
// pair are given the same path, the long one last. References into a std::map stay valid as other
// kinds are added.
const run_pair& window_recorder(const std::string& kind) {
    static std::map<std::string, kept<run_pair>> runs;
    return keep(runs[kind], [&] {
        settings env = with(window_env(), {{"PC_RECORD", recording_path("wrec." + kind)}});
        return realtime_pair("40000", 40064.1, env, measure.seconds, measure.short_seconds);
    });
}

// Records under "wrecn." rather than "wrec.", so it does not touch the tone's recording of the
// same kind. As in window_noise, a failed run is stored too and throws at each call.
const timed& window_recorder_noise(const std::string& kind) {
    static std::map<std::string, timed> runs;
    auto it = runs.find(kind);
    if (it == runs.end()) {
        window_display();
        settings env = with(window_env(), {{"DSPBOARD_INPUT", "noise:0.3"},
                                           {"PC_RECORD", recording_path("wrecn." + kind)}});
        it = runs.emplace(kind, vornal_run("40000", false, keys_for(40064.1, measure.seconds), env))
                 .first;
    }
    return checked(it->second, "vornal's window run with the recorder on noise");
}

// Text mode: the first question waits for an answer that does not come (a silent pipe that
// ends after the wait, or no answers and the window as the console, interrupted).
const run_pair& text_wait(const std::string& how) {
    static kept<std::map<std::string, run_pair>> k;
    return keep(k,
                [] {
                    std::map<std::string, run_pair> runs;
                    settings env = {{"PC_DISPLAY", "window"}, {"DISPLAY", window_display()}};
                    std::string vornal = measure.bin + "/vornal";
                    for (int wait : {measure.short_seconds, measure.seconds}) {
                        run_how pipe_how{{vornal}, env};
                        // start_timed keeps the pipe open this long and then closes it, which is
                        // the end of the answers.
                        pipe_how.hold_input = wait;
                        timed from_pipe = run_timed(pipe_how);
                        run_how window_how{{"timeout", "-s", "INT", std::to_string(wait), vornal},
                                           env};
                        window_how.null_input = true;
                        timed from_window = run_timed(window_how);
                        (wait == measure.seconds ? runs["pipe"].long_run : runs["pipe"].short_run) =
                            from_pipe;
                        (wait == measure.seconds ? runs["window"].long_run
                                                 : runs["window"].short_run) = from_window;
                        // Either way ends it by its own rules (the end of its answers, the
                        // interrupt): only a run that did not start is a failure.
                        for (const timed* t : {&from_pipe, &from_window})
                            if (t->status == 126 || t->status == 127 || t->wall <= 0)
                                checked(*t, "vornal waiting for an answer");
                    }
                    return runs;
                })
        .at(how);
}

// ---- the terminal as the monitor: tmux panes ----
namespace {
// script(1) stands between the pane and the program: the program's standard output is a
// terminal, and every byte it writes there is counted in the typescript. tmux shows no sixel
// pictures but takes their bytes as fast as any terminal. The pane's command is fixed; what
// varies comes in its environment.
const char* pane_vornal = "exec /usr/bin/time -o \"$MEASURE_TIME\" -f '%e %U %S %M' "
                          "\"$MEASURE_PROGRAM\" <\"$MEASURE_ANSWERS\" 2>\"$MEASURE_ERRORS\"";
// timeout in the foreground: in a process group of its own cava would stop at its first read
// of the terminal.
const char* pane_cava =
    "exec /usr/bin/time -o \"$MEASURE_TIME\" -f '%e %U %S %M' "
    "timeout --foreground -s INT \"$MEASURE_SECONDS\" cava -p \"$MEASURE_CONFIG\"";

// Runs command in a tmux pane of the given size and waits for it through the file that
// /usr/bin/time fills when the command ends. command is read by the shell script(1) starts, which
// expands the MEASURE_ variables from env. name keeps the files and the socket apart, so it must
// be different for each run.
terminal_run in_pane(const std::string& name, int columns, int rows, const char* command,
                     const settings& env) {
    need("tmux", "the terminal rows");
    need("script", "the terminal rows");
    need("/usr/bin/time", "the terminal rows");
    terminal_run r;
    std::string time_file = measure.work + "/" + name + ".time";
    r.typescript = measure.work + "/" + name + ".typescript";
    // A file left from before would be taken for the end of this run.
    std::remove(time_file.c_str());
    // With measure's pid in it, two measures at once do not share a server.
    std::string socket = "vornal-measure-" + std::to_string(getpid()) + "-" + name;
    std::vector<std::string> tmux = {"tmux",
                                     "-L",
                                     socket,
                                     "new-session",
                                     "-d",
                                     "-s",
                                     "s",
                                     "-x",
                                     std::to_string(columns),
                                     "-y",
                                     std::to_string(rows),
                                     "-c",
                                     measure.run_folder,
                                     "env",
                                     "MEASURE_TIME=" + time_file};
    for (const auto& e : env)
        tmux.push_back(e.first + "=" + e.second);
    tmux.insert(tmux.end(), {"script", "-q", "-c", command, r.typescript});
    // Ahead of the start, so that an interrupt during it still finds the server.
    remember_tmux(socket);
    // Ends as soon as the session exists (-d); the server goes on in a session of its own, out of
    // reach of finish_timed's kill of the group. So its times are not the program's.
    timed started_tmux = run_timed({tmux, {}, "", 0, false, 30});
    if (!started_tmux.ok) {
        forget_tmux(socket);
        throw run_failed("tmux did not start (" + started_tmux.why + "): " + started_tmux.err);
    }
    double give_up = now_seconds() + measure.seconds + 30;
    // time opens its file at the start but writes at the end, so a size above 0 means the command
    // is over. The limit covers a command that never ends; the parse below then throws.
    while (file_size(time_file) == 0 && now_seconds() < give_up)
        sleep_seconds(0.1);
    sleep_seconds(0.2);
    run_timed({{"tmux", "-L", socket, "kill-server"}, {}, "", 0, false, 30});
    forget_tmux(socket);
    // "wall user system kb", the last line (a status line comes first when the command failed).
    std::string text = read_file(time_file), last;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.empty()) last = line;
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    // A line such as "20.41 1.22 0.35 61440" fills all four. Nothing, or fewer, means that time
    // never reported.
    if (std::sscanf(last.c_str(), "%lf %lf %lf %ld", &r.t.wall, &r.t.user, &r.t.system,
                    &r.t.rss_kb) != 4)
        throw run_failed("the terminal run " + name + " did not end");
    // Means that it was measured, not that the command ended with 0: cava, interrupted by timeout,
    // comes here too. status stays -1.
    r.t.ok = true;
    r.bytes = file_size(r.typescript);
    return r;
}
} // namespace

// One run for each form, width and input, kept under a name that also names its files.
const terminal_run& vornal_terminal(const std::string& input, const std::string& form, int columns,
                                    int rows) {
    static std::map<std::string, kept<terminal_run>> runs;
    // "tone:1000:0.5" adds "tone0.5" and "noise:0.3" adds "noise0.3". The rows and the middle part
    // of an input are not in the name: calls that differ only there share one entry, so a width
    // should come with one height.
    std::string name = "terminal-" + form + "-" + std::to_string(columns) + "-" +
                       input.substr(0, input.find(':')) + input.substr(input.rfind(':') + 1);
    return keep(runs[name], [&] {
        std::string answers = measure.work + "/" + name + ".answers";
        write_file(answers, vornal_answers("40000", false));
        settings env = {{"MEASURE_PROGRAM", measure.bin + "/vornal"},
                        {"MEASURE_ANSWERS", answers},
                        {"MEASURE_ERRORS", measure.work + "/" + name + ".err"},
                        {"PC_DISPLAY", "terminal"},
                        {"PC_TERMINAL_GRAPHICS", form},
                        {"COLORTERM", "truecolor"},
                        {"PC_KEYS", "x@" + std::to_string(keys_for(40064.1, measure.seconds))},
                        {"DSPBOARD_INPUT", input}};
        return in_pane(name, columns, rows, pane_vornal, env);
    });
}

// cava in a pane of the same size, drawing its bars (noncurses), fed white noise in real time.
const terminal_run& cava_terminal(int columns, int rows) {
    // Kept by width alone, so here too each width should come with one height.
    static std::map<int, kept<terminal_run>> runs;
    return keep(runs[columns], [&] {
        if (!have_cava()) throw left_out("cava, sox or pv missing: the peer cava's rows left out");
        std::string name = "cava-" + std::to_string(columns);
        std::string config = measure.work + "/" + name + ".conf",
                    fifo = measure.work + "/" + name + ".fifo";
        mkfifo(fifo.c_str(), 0600);
        write_file(config, "[general]\nframerate = 50\nsleep_timer = 0\n[input]\nmethod = fifo\n"
                           "source = " +
                               fifo +
                               "\nsample_rate = 44100\nsample_bits = 16\n"
                               "[output]\nmethod = noncurses\n");
        pid_t feeder = start_cava_feeder(fifo, "whitenoise", measure.seconds + 2);
        settings env = {{"MEASURE_SECONDS", std::to_string(measure.seconds)},
                        {"MEASURE_CONFIG", config}};
        terminal_run r;
        // in_pane throws when a tool is missing or the run fails. The feeder may then still be
        // waiting for a reader of the FIFO, so it is ended on both ways out.
        try {
            r = in_pane(name, columns, rows, pane_cava, env);
        } catch (...) {
            end_group(feeder);
            throw;
        }
        end_group(feeder);
        return r;
    });
}
