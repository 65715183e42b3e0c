#include "measure_runs.h"

#include "run_folder.h"
#include "sound_server.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "x_server.h"

namespace fs = std::filesystem;

const std::string tone_input = "tone:1000:0.5";

namespace {
std::string last_match(const std::string& text, const std::regex& pattern) {
    std::string found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
        found = (*it)[1].str();
    return found;
}

std::string vornal_answers(const std::string& rate, bool log) {
    return log ? rate + "\n1\n\n" : rate + "\n0\n1\n\n";
}

settings with(settings env, const settings& more) {
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

void need(const std::string& tool, const std::string& rows) {
    if (!on_path(tool))
        throw left_out(tool + " is missing (scripts/install-deps bench installs it): " + rows +
                       " left out");
}

long file_size(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? long(s.st_size) : 0;
}
} // namespace

long keys_for(double rate, double seconds) { return long(rate / 512 * seconds + 0.5); }

const timed& checked(const timed& t, const std::string& what) {
    if (!t.ok) {
        std::string tail = t.err.size() > 600 ? t.err.substr(t.err.size() - 600) : t.err;
        throw run_failed(what + " failed (" + t.why + "): " + tail);
    }
    return t;
}

timed vornal_run(const std::string& rate, bool log, long passes, settings env, bool two_cores) {
    settings given = {{"PC_KEYS", "x@" + std::to_string(passes)}, {"DSPBOARD_INPUT", tone_input}};
    for (const auto& e : env) { // a later setting replaces an earlier one
        auto same = std::find_if(given.begin(), given.end(), [&](auto& g) { return g.first == e.first; });
        if (same != given.end()) same->second = e.second;
        else given.push_back(e);
    }
    run_how how{{measure.bin + "/vornal"}, given, vornal_answers(rate, log)};
    how.two_cores = two_cores;
    return run_timed(how);
}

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

std::string reported_rate_text(const timed& t) {
    static const std::regex rate("execution rate was ([0-9.]*) passes per second");
    std::string r = last_match(t.out, rate);
    if (r.empty()) throw run_failed("vornal reported no execution rate");
    return r;
}

double reported_rate(const timed& t) { return std::atof(reported_rate_text(t).c_str()); }

std::string actual_rate_text(const timed& t) {
    static const std::regex rate("actual sample rate will be ([0-9.]*) Hz");
    return last_match(t.out, rate);
}

double cpu_per_wall(const timed& t) { return t.wall > 0 ? (t.user + t.system) / t.wall : 0; }

double cpu_per_wall_between(const timed& shorter, const timed& longer) {
    return (longer.user + longer.system - shorter.user - shorter.system) / (longer.wall - shorter.wall);
}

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
    std::snprintf(text, sizeof text, "%.4f (+-%.4f)", r / most, 0.0549 / measure.seconds + 0.05 / most);
    return text;
}

// ---- no window, with the peer cava beside the long run at 40000 Hz ----
namespace {
std::unique_ptr<timed> cava_beside;

void write_cava_config(const std::string& path, const std::string& fifo) {
    write_file(path, "[general]\nbars = 16\nframerate = 60\nsleep_timer = 0\n[input]\n"
                     "method = fifo\nsource = " + fifo + "\nsample_rate = 44100\nsample_bits = 16\n"
                     "[output]\nmethod = raw\nraw_target = /dev/stdout\ndata_format = ascii\n"
                     "ascii_max_range = 1000\nbar_delimiter = 59\nframe_delimiter = 10\n"
                     "channels = stereo\n");
}

// sox's tone or white noise at 44100 Hz stereo, paced to real time by pv, into a FIFO.
pid_t start_cava_feeder(const std::string& fifo, const std::string& sound, int seconds) {
    std::vector<std::string> sox = {"sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                    "-e", "signed", "-t", "raw", "-", "synth",
                                    std::to_string(seconds), sound};
    if (sound == "sine") sox.insert(sox.end(), {"1000", "vol", "0.5"});
    else sox.insert(sox.end(), {"vol", "0.5"});
    return start_pipeline({sox, {"pv", "-q", "-L", "176400"}}, fifo);
}

bool have_cava() { return on_path("cava") && on_path("sox") && on_path("pv"); }
} // namespace

const run_pair& no_window_40k() {
    static std::unique_ptr<run_pair> p;
    if (p) return *p;
    p = std::make_unique<run_pair>();
    note("real time, no window: 40000 Hz for " + std::to_string(measure.seconds) +
         " s (cava beside it), then 5000 Hz");
    settings none = {{"PC_DISPLAY", "none"}};
    started cava;
    pid_t feeder = -1;
    if (have_cava()) {
        std::string fifo = measure.work + "/cava.fifo", config = measure.work + "/cava.conf";
        mkfifo(fifo.c_str(), 0600);
        write_cava_config(config, fifo);
        // The feeder waits until cava opens the FIFO.
        feeder = start_cava_feeder(fifo, "sine", measure.seconds + 2);
        cava = start_timed({{"timeout", "-s", "INT", std::to_string(measure.seconds), "cava", "-p", config}});
    }
    p->long_passes = keys_for(40064.1, measure.seconds);
    p->long_run = vornal_run("40000", false, p->long_passes, none);
    if (cava.pid > 0) {
        cava_beside = std::make_unique<timed>(finish_timed(cava, measure.seconds + 30));
        end_group(feeder);
    }
    checked(p->long_run, "vornal's run at 40000 Hz");
    p->short_passes = keys_for(40064.1, measure.short_seconds);
    p->short_run = checked(vornal_run("40000", false, p->short_passes, none), "vornal's short run");
    return *p;
}

const timed* peer_cava() {
    no_window_40k();
    return cava_beside && cava_beside->wall > 0 ? cava_beside.get() : nullptr;
}

const run_pair& no_window_5k() {
    static std::unique_ptr<run_pair> p;
    if (!p) p = std::make_unique<run_pair>(realtime_pair("5000", 5000, {{"PC_DISPLAY", "none"}},
                                                         measure.seconds, measure.short_seconds));
    return *p;
}

// ---- the window, on a private Xvfb ----
namespace {
std::unique_ptr<x_server> xvfb;
bool xvfb_tried = false;

double xvfb_cpu_seconds() {
    std::string stat = read_file("/proc/" + std::to_string(xvfb->pid()) + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    // After the name: state is field 3, utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    size_t at = end + 2;
    while (at < stat.size()) {
        size_t space = stat.find(' ', at);
        fields.push_back(stat.substr(at, space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    if (fields.size() < 13) return 0;
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / double(sysconf(_SC_CLK_TCK));
}

settings window_env() { return {{"PC_DISPLAY", "window"}, {"DISPLAY", window_display()}}; }
} // namespace

const std::string& window_display() {
    if (!xvfb_tried) {
        xvfb_tried = true;
        need("Xvfb", "the window rows");
        xvfb = std::make_unique<x_server>("1600x1200x24");
        if (xvfb->running()) remember_process(xvfb->pid());
    }
    if (!xvfb || !xvfb->running()) throw left_out("Xvfb did not start: the window rows are left out");
    return xvfb->name();
}

const window_runs& window_pairs() {
    static std::unique_ptr<window_runs> w;
    if (w) return *w;
    window_display();
    note("real time, window under Xvfb: 40000 Hz, then 5000 Hz");
    w = std::make_unique<window_runs>();
    double x0 = xvfb_cpu_seconds(), t0 = now_seconds();
    w->at_40k = realtime_pair("40000", 40064.1, window_env(), measure.seconds, measure.short_seconds);
    w->at_5k = realtime_pair("5000", 5000, window_env(), measure.seconds, measure.short_seconds);
    double x1 = xvfb_cpu_seconds(), t1 = now_seconds();
    w->xvfb_share = (x1 - x0) / (t1 - t0);
    return *w;
}

const timed& window_noise() {
    static std::unique_ptr<timed> t;
    if (!t) {
        window_display();
        t = std::make_unique<timed>(vornal_run("40000", false, keys_for(40064.1, measure.seconds),
                                               with(window_env(), {{"DSPBOARD_INPUT", "noise:0.3"}})));
    }
    return checked(*t, "vornal's window run on noise");
}

std::string recording_path(const std::string& name) { return measure.work + "/" + name; }

const run_pair& window_recorder(const std::string& kind) {
    static std::map<std::string, run_pair> runs;
    auto it = runs.find(kind);
    if (it == runs.end()) {
        window_display();
        settings env = with(window_env(), {{"PC_RECORD", recording_path("wrec." + kind)}});
        it = runs.emplace(kind, realtime_pair("40000", 40064.1, env, measure.seconds,
                                              measure.short_seconds)).first;
    }
    return it->second;
}

const timed& window_recorder_noise(const std::string& kind) {
    static std::map<std::string, timed> runs;
    auto it = runs.find(kind);
    if (it == runs.end()) {
        window_display();
        settings env = with(window_env(), {{"DSPBOARD_INPUT", "noise:0.3"},
                                           {"PC_RECORD", recording_path("wrecn." + kind)}});
        it = runs.emplace(kind, vornal_run("40000", false, keys_for(40064.1, measure.seconds), env)).first;
    }
    return checked(it->second, "vornal's window run with the recorder on noise");
}

// Text mode: the first question waits for an answer that does not come (a silent pipe that
// ends after the wait, or no answers and the window as the console, interrupted).
const run_pair& text_wait(const std::string& how) {
    static std::map<std::string, run_pair> runs;
    if (runs.empty()) {
        window_display();
        settings env = {{"PC_DISPLAY", "window"}, {"DISPLAY", window_display()}};
        std::string vornal = measure.bin + "/vornal";
        for (int wait : {measure.short_seconds, measure.seconds}) {
            run_how pipe_how{{vornal}, env};
            pipe_how.hold_input = wait;
            timed from_pipe = run_timed(pipe_how);
            timed from_window = run_timed({{"timeout", "-s", "INT", std::to_string(wait), vornal}, env});
            (wait == measure.seconds ? runs["pipe"].long_run : runs["pipe"].short_run) = from_pipe;
            (wait == measure.seconds ? runs["window"].long_run : runs["window"].short_run) = from_window;
        }
    }
    return runs.at(how);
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
const char* pane_cava = "exec /usr/bin/time -o \"$MEASURE_TIME\" -f '%e %U %S %M' "
                        "timeout --foreground -s INT \"$MEASURE_SECONDS\" cava -p \"$MEASURE_CONFIG\"";

terminal_run in_pane(const std::string& name, int columns, int rows, const char* command,
                     const settings& env) {
    need("tmux", "the terminal rows");
    need("script", "the terminal rows");
    need("/usr/bin/time", "the terminal rows");
    terminal_run r;
    std::string time_file = measure.work + "/" + name + ".time";
    r.typescript = measure.work + "/" + name + ".typescript";
    std::remove(time_file.c_str());
    std::string socket = "vornal-measure-" + std::to_string(getpid()) + "-" + name;
    std::vector<std::string> tmux = {"tmux", "-L", socket, "new-session", "-d", "-s", "s",
                                     "-x", std::to_string(columns), "-y", std::to_string(rows),
                                     "-c", measure.run_folder, "env", "MEASURE_TIME=" + time_file};
    for (const auto& e : env) tmux.push_back(e.first + "=" + e.second);
    tmux.insert(tmux.end(), {"script", "-q", "-c", command, r.typescript});
    remember_tmux(socket);
    timed started_tmux = run_timed({tmux, {}, "", 0, false, 30});
    if (!started_tmux.ok) {
        forget_tmux(socket);
        throw run_failed("tmux did not start (" + started_tmux.why + "): " + started_tmux.err);
    }
    double give_up = now_seconds() + measure.seconds + 30;
    while (file_size(time_file) == 0 && now_seconds() < give_up) sleep_seconds(0.1);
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
    if (std::sscanf(last.c_str(), "%lf %lf %lf %ld", &r.t.wall, &r.t.user, &r.t.system, &r.t.rss_kb) != 4)
        throw run_failed("the terminal run " + name + " did not end");
    r.t.ok = true;
    r.bytes = file_size(r.typescript);
    return r;
}
} // namespace

const terminal_run& vornal_terminal(const std::string& input, const std::string& form,
                                    int columns, int rows) {
    static std::map<std::string, terminal_run> runs;
    std::string name = "terminal-" + form + "-" + std::to_string(columns) + "-" +
                       input.substr(0, input.find(':')) + input.substr(input.rfind(':') + 1);
    auto it = runs.find(name);
    if (it != runs.end()) return it->second;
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
    return runs.emplace(name, in_pane(name, columns, rows, pane_vornal, env)).first->second;
}

// cava in a pane of the same size, drawing its bars (noncurses), fed white noise in real time.
const terminal_run& cava_terminal(int columns, int rows) {
    static std::map<int, terminal_run> runs;
    auto it = runs.find(columns);
    if (it != runs.end()) return it->second;
    if (!have_cava()) throw left_out("cava, sox or pv missing: the peer cava's rows left out");
    std::string name = "cava-" + std::to_string(columns);
    std::string config = measure.work + "/" + name + ".conf", fifo = measure.work + "/" + name + ".fifo";
    mkfifo(fifo.c_str(), 0600);
    write_file(config, "[general]\nframerate = 50\nsleep_timer = 0\n[input]\nmethod = fifo\n"
                       "source = " + fifo + "\nsample_rate = 44100\nsample_bits = 16\n"
                       "[output]\nmethod = noncurses\n");
    pid_t feeder = start_cava_feeder(fifo, "whitenoise", measure.seconds + 2);
    settings env = {{"MEASURE_SECONDS", std::to_string(measure.seconds)}, {"MEASURE_CONFIG", config}};
    terminal_run r;
    try {
        r = in_pane(name, columns, rows, pane_cava, env);
    } catch (...) {
        end_group(feeder);
        throw;
    }
    end_group(feeder);
    return runs.emplace(columns, r).first->second;
}

// ---- fast pace ----
const timed& fast_run(bool log, bool two_cores) {
    static std::map<int, timed> runs;
    int key = (log ? 1 : 0) + (two_cores ? 2 : 0);
    auto it = runs.find(key);
    if (it == runs.end()) {
        if (runs.empty())
            note("fast pace: " + std::to_string(measure.fast_passes) +
                 " passes each, vornal linear and log, all cores and two cores");
        it = runs.emplace(key, vornal_run("40000", log, measure.fast_passes,
                                          {{"PC_DISPLAY", "none"}, {"DSPBOARD_PACE", "fast"}},
                                          two_cores)).first;
    }
    return checked(it->second, "vornal at fast pace");
}

// avgspec prints no rate of its own: two runs of different lengths, and the difference of
// passes over the difference of wall time, so that its start-up drops out.
std::string avgspec_rate(bool two_cores) {
    static std::map<bool, std::string> rates;
    auto it = rates.find(two_cores);
    if (it != rates.end()) return it->second;
    if (rates.empty()) note("fast pace: avgspec");
    const long n1 = 20000, n2 = 220000;
    double wall[2];
    for (int i = 0; i < 2; ++i) {
        long passes = i ? n2 : n1;
        run_how how{{measure.bin + "/avgspec"},
                    {{"PC_DISPLAY", "none"}, {"DSPBOARD_PACE", "fast"}, {"DSPBOARD_INPUT", tone_input},
                     {"PC_KEYS", "space,F3@" + std::to_string(passes)}},
                    "5000\n4\n1\n\n"};
        how.two_cores = two_cores;
        wall[i] = checked(run_timed(how), "avgspec at fast pace").wall;
    }
    char text[64];
    double d = wall[1] - wall[0];
    if (d <= 0) std::snprintf(text, sizeof text, "too fast to time");
    else std::snprintf(text, sizeof text, "%.0f", double(n2 - n1) / d);
    return rates.emplace(two_cores, text).first->second;
}

// ---- callgrind: instructions per pass, as the difference of two runs ----
namespace {
struct callgrind_costs {
    std::map<std::string, double> functions;
    double total = 0, allocations = 0;
};

// Each function's instructions from callgrind_annotate (inlined code counted in the function
// it is inlined into), and the calls into the allocator from the profile's call records.
callgrind_costs callgrind_profile(const std::string& name, const std::string& program,
                                  const std::string& answers, const std::string& keys) {
    std::string out = measure.work + "/" + name + ".cg";
    timed t = run_timed({{"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                          measure.bin + "/" + program},
                         {{"PC_DISPLAY", "none"}, {"DSPBOARD_PACE", "fast"},
                          {"DSPBOARD_INPUT", tone_input}, {"PC_KEYS", keys}},
                         answers, 0, false, 900});
    checked(t, "callgrind run " + name);
    timed annotated = run_timed({{"callgrind_annotate", "--auto=no", "--threshold=100", out}});
    checked(annotated, "callgrind_annotate");
    callgrind_costs c;
    static const std::regex cost_line(R"(^ *([0-9,]+) .*:)");
    static const std::regex lead(R"(^ *[0-9,]+ +(\([^)]*\) +)?)");
    static const std::regex path_tail(R"( \[/.*$)");
    static const std::regex file_head(R"(^[^:]*:)");
    static const std::regex anonymous(R"(\(anonymous namespace\)::)");
    static const std::regex arguments(R"(\(.*$)");
    auto number = [](std::string n) {
        n.erase(std::remove(n.begin(), n.end(), ','), n.end());
        return std::atof(n.c_str());
    };
    size_t at = 0;
    const std::string& text = annotated.out;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        std::smatch m;
        if (std::regex_search(line, m, cost_line)) {
            double n = number(m[1].str());
            std::string f = std::regex_replace(line, lead, "", std::regex_constants::format_first_only);
            f = std::regex_replace(f, path_tail, "", std::regex_constants::format_first_only);
            f = std::regex_replace(f, file_head, "", std::regex_constants::format_first_only);
            f = std::regex_replace(f, anonymous, "");
            f = std::regex_replace(f, arguments, "", std::regex_constants::format_first_only);
            c.functions[f] += n;
        }
        if (line.find("PROGRAM TOTALS") != std::string::npos) {
            size_t start = line.find_first_not_of(' ');
            size_t end = line.find(' ', start);
            c.total = number(line.substr(start, end - start));
        }
    }
    // fn=(id) name defines a compressed name; cfn= names the callee of the calls= after it.
    std::string profile = read_file(out);
    std::map<std::string, std::string> names;
    std::string last;
    at = 0;
    while (at < profile.size()) {
        size_t nl = profile.find('\n', at);
        std::string line = profile.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? profile.size() : nl + 1;
        bool callee = line.rfind("cfn=(", 0) == 0;
        if (callee || line.rfind("fn=(", 0) == 0) {
            size_t eq = line.find('='), space = line.find(' ');
            std::string id = line.substr(eq + 1, space == std::string::npos ? std::string::npos : space - eq - 1);
            if (space != std::string::npos) names[id] = line.substr(space + 1);
            if (callee) last = id;
        } else if (line.rfind("calls=", 0) == 0) {
            const std::string& callee_name = names[last];
            if (callee_name == "malloc" || callee_name == "calloc" || callee_name == "realloc")
                c.allocations += std::atof(line.c_str() + 6);
        }
    }
    std::remove(out.c_str());
    return c;
}

callgrind_figures per_pass(const callgrind_costs& a, const callgrind_costs& b, double passes) {
    callgrind_figures f;
    f.instructions = (b.total - a.total) / passes;
    f.allocations = (b.allocations - a.allocations) / passes;
    std::vector<std::pair<double, std::string>> d;
    for (const auto& [name, n] : b.functions) {
        auto before = a.functions.find(name);
        d.push_back({(n - (before == a.functions.end() ? 0 : before->second)) / passes, name});
    }
    std::sort(d.begin(), d.end(), [](auto& x, auto& y) { return x.first > y.first; });
    for (size_t k = 0; k < d.size() && k < 3; ++k) {
        char n[32];
        std::snprintf(n, sizeof n, " %.0f", d[k].first);
        f.costliest += (k ? ", " : "") + d[k].second + n;
    }
    return f;
}

std::map<std::string, callgrind_figures> callgrind_done;
} // namespace

const callgrind_figures& callgrind(const std::string& program) {
    auto it = callgrind_done.find(program);
    if (it != callgrind_done.end()) return it->second;
    need("valgrind", "the callgrind rows");
    need("callgrind_annotate", "the callgrind rows");
    if (callgrind_done.empty())
        note("callgrind: vornal 500 and 1500 passes, linear and log; avgspec 1000 and 3000 passes");
    callgrind_figures f;
    // The answers as a here-string gave them, with one more empty line.
    if (program == "avgspec") {
        f = per_pass(callgrind_profile("ca1", "avgspec", "5000\n4\n1\n\n", "space,F3@1000"),
                     callgrind_profile("ca2", "avgspec", "5000\n4\n1\n\n", "space,F3@3000"), 2000);
    } else {
        std::string answers = program == "log" ? "40000\n1\n\n\n" : "40000\n0\n1\n\n\n";
        f = per_pass(callgrind_profile("c1", "vornal", answers, "x@500"),
                     callgrind_profile("c2", "vornal", answers, "x@1500"), 1000);
    }
    return callgrind_done.emplace(program, f).first->second;
}

bool callgrind_measured(const std::string& program) { return callgrind_done.count(program) > 0; }

// ---- live capture ----
namespace {
// A pair with the actual rate the board chooses for rate: 6.25 MHz over a whole divisor.
run_pair capture_pair(int rate, double long_seconds, double short_seconds, const settings& env) {
    double actual = 6250000.0 / double(6250000 / rate);
    return realtime_pair(std::to_string(rate), actual, with({{"PC_DISPLAY", "none"}}, env),
                         long_seconds, short_seconds);
}

// The delay from a frame's arrival to its block at 160, 5000 and 40000 Hz (bench/input's
// live_delay: rate, look ahead, most delay, blocks, content delay).
std::map<int, std::string> live_delays(const std::string& input, const settings& env) {
    std::map<int, std::string> delays;
    for (int d : {39062, 1250, 156}) {
        timed t = run_timed({{measure.bin + "/live_delay", input, std::to_string(d), "8"}, env, "", 0,
                             false, 60});
        if (t.ok) delays[d] = t.out;
    }
    return delays;
}

struct saved_environment { // what a sound server sets in measure's environment
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> unset;
    saved_environment() {
        for (const char* name : {"HOME", "PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR",
                                 "DBUS_SESSION_BUS_ADDRESS"}) {
            const char* v = std::getenv(name);
            if (v) values.push_back({name, v});
            else unset.push_back(name);
        }
    }
    ~saved_environment() {
        for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
        for (const auto& name : unset) unsetenv(name.c_str());
    }
};

capture_runs server_capture(server_kind kind, const std::string& name) {
    capture_runs c;
    saved_environment saved;
    sound_server server;
    server.kind = kind;
    std::string missing = server.unavailable();
    if (!missing.empty()) throw left_out("capture on " + name + " left out: " + missing);
    note("live capture on a private " + name + " server: 40000 Hz and 5000 Hz");
    if (!server.start()) throw run_failed("the " + name + " server did not start: " + server.log());
    for (pid_t p : server.processes) remember_process(-p);
    server.play_tone(tone_hz, 300);
    sleep_seconds(1);
    settings capture = {{"DSPBOARD_INPUT", "capture:vsink.monitor"}};
    // The first stream a server opens may wait a second for its first fragment.
    checked(vornal_run("40000", false, 20, with({{"PC_DISPLAY", "none"}}, capture)),
            "the first capture run on " + name);
    c.at_40k = capture_pair(40000, 8, 2, capture);
    c.at_5k = capture_pair(5000, 10, 3, capture);
    c.delays = live_delays("capture:vsink.monitor", {});
    // Sound to screen: the tone player stopped, bursts of it instead.
    server.stop_tone();
    for (int r : {5000, 40000}) {
        timed t = run_timed({{measure.source + "/scripts/sound-to-screen", measure.bin,
                              std::to_string(r), "10"}, {}, "", 0, false, 180});
        std::string last;
        for (size_t at = 0; at < t.out.size();) {
            size_t nl = t.out.find('\n', at);
            std::string line = t.out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            if (!line.empty()) last = line;
            at = nl == std::string::npos ? t.out.size() : nl + 1;
        }
        if (t.ok && last.find(' ') != std::string::npos) c.screen[r] = last;
    }
    for (pid_t p : server.processes) forget_process(-p);
    server.stop();
    return c;
}

// ALSA without a server: a file plugin in a HOME of its own reading a FIFO, each reader's
// writer (sox, through pv at the device's byte rate or as fast as the reader takes it)
// started anew by a loop of its own.
pid_t start_alsa_feed(const std::string& fifo, long byte_rate) {
    pid_t loop = fork();
    if (loop == 0) {
        setpgid(0, 0);
        std::vector<std::string> sox = {"sox", "-q", "-n", "-r", "48000", "-c", "1", "-b", "16",
                                        "-e", "signed", "-t", "raw", "-", "synth", "300", "sine",
                                        "1000", "vol", "0.5"};
        for (;;) {
            pid_t writer = byte_rate > 0
                               ? start_pipeline({sox, {"pv", "-q", "-L", std::to_string(byte_rate)}},
                                                fifo, false)
                               : start_pipeline({sox}, fifo, false);
            if (writer <= 0) _exit(1);
            waitpid(writer, nullptr, 0);
        }
    }
    if (loop > 0) setpgid(loop, loop);
    remember_process(-loop);
    return loop;
}

void end_alsa_feed(pid_t loop) {
    kill(-loop, SIGKILL); // the loop and the writer in hand, in its group

    waitpid(loop, nullptr, 0);
    forget_process(-loop);
}

capture_runs alsa_capture() {
    need("pv", "the ALSA capture rows");
    need("sox", "the ALSA capture rows");
    note("live capture from ALSA (a file plugin fed through a FIFO): 40000 Hz and 5000 Hz");
    std::string dir = measure.work + "/alsa", fifo = dir + "/fifo";
    fs::create_directories(dir + "/home");
    mkfifo(fifo.c_str(), 0600);
    write_file(dir + "/home/.asoundrc", "pcm.testtone {\n type file\n slave.pcm \"null\"\n file "
                                        "\"/dev/null\"\n infile \"" + fifo + "\"\n format \"raw\"\n}\n");
    settings env = {{"HOME", dir + "/home"}, {"DSPBOARD_INPUT", "capture:alsa:testtone"}};
    capture_runs c;
    pid_t feed = start_alsa_feed(fifo, 96000);
    try {
        c.at_40k = capture_pair(40000, 8, 2, env);
        c.at_5k = capture_pair(5000, 10, 3, env);
    } catch (...) {
        end_alsa_feed(feed);
        throw;
    }
    end_alsa_feed(feed);
    // The delay without pv's steps of a tenth of a second, which a device's clock does not take.
    feed = start_alsa_feed(fifo, 0);
    c.delays = live_delays("capture:alsa:testtone", {{"HOME", dir + "/home"}});
    end_alsa_feed(feed);
    return c;
}
} // namespace

const capture_runs& capture(const std::string& kind) {
    static std::map<std::string, capture_runs> runs;
    static std::map<std::string, std::string> failed; // why, as it was thrown
    if (failed.count(kind)) throw run_failed(failed[kind]);
    auto it = runs.find(kind);
    if (it != runs.end()) return it->second;
    try {
        capture_runs c = kind == "alsa"         ? alsa_capture()
                         : kind == "pulseaudio" ? server_capture(server_kind::pulseaudio, kind)
                                                : server_capture(server_kind::pipewire, kind);
        return runs.emplace(kind, c).first->second;
    } catch (const left_out&) {
        throw;
    } catch (const std::exception& e) {
        failed[kind] = e.what();
        throw;
    }
}

// ---- the generator's pace in many tries and under load ----
// 12 s and 3 s: a start-up varies by up to about 45 ms (the half second counted in retraces,
// the first block, the host), which is 1 % of a 4.5 s difference but 0.5 % of 9 s.
const std::vector<run_pair>& generator_tries() {
    static std::vector<run_pair> tries;
    if (tries.empty()) {
        note("generator at 40000 Hz, 10 tries of a 12 s and a 3 s run");
        for (int i = 0; i < 10; ++i) tries.push_back(capture_pair(40000, 12, 3, {}));
    }
    return tries;
}

const run_pair& generator_busy() {
    static std::unique_ptr<run_pair> p;
    if (p) return *p;
    need("stress-ng", "the row under load");
    std::string cores = std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
    note("generator at 40000 Hz with every core busy (stress-ng --cpu " + cores + ")");
    pid_t stress = start_background({"stress-ng", "--cpu", cores, "--timeout", "60"});
    sleep_seconds(1);
    try {
        p = std::make_unique<run_pair>(capture_pair(40000, 16, 4, {}));
    } catch (...) {
        end_group(stress);
        throw;
    }
    end_group(stress);
    return *p;
}

// ---- a fast-pace recording of a 60 s audio file ----
const timed& record_file(const std::string& kind) {
    static std::map<std::string, timed> runs;
    auto it = runs.find(kind);
    if (it == runs.end()) {
        need("sox", "the recording of a file");
        need("ffprobe", "the recording of a file");
        std::string minute = measure.work + "/minute.wav";
        if (runs.empty()) {
            note("fast pace: recording a 60 s audio file at 40000 Hz");
            checked(run_timed({{"sox", "-q", "-n", "-r", "48000", "-c", "1", "-b", "16", minute,
                                "synth", "60", "sine", "200-2000", "vol", "0.3"}}),
                    "sox");
        }
        settings env = {{"PC_DISPLAY", "none"}, {"DSPBOARD_PACE", "fast"},
                        {"DSPBOARD_INPUT", "file:" + minute},
                        {"PC_RECORD", recording_path("frec." + kind)}};
        it = runs.emplace(kind, vornal_run("40000", false, keys_for(40064.1, 60), env)).first;
    }
    return checked(it->second, "the fast-pace recording");
}

// Megabytes per minute of a recording: its size over its duration.
std::string mb_per_minute(const std::string& path) {
    timed t = run_timed({{"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "csv=p=0", path}});
    double d = std::atof(t.out.c_str());
    if (d <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(file_size(path)) / 1e6 / d * 60);
    return text;
}
