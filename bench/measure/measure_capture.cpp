#include "measure_runs.h"

#include "run_folder.h"
#include "sound_server.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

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
                                          two_cores))
                 .first;
    }
    return checked(it->second, "vornal at fast pace");
}

// avgspec prints no rate of its own: two runs of different lengths, and the difference of
// passes over the difference of wall time, so that its start-up drops out.
std::string avgspec_rate(bool two_cores) {
    static std::map<bool, kept<std::string>> rates;
    return keep(rates[two_cores], [&] {
        if (!two_cores) note("fast pace: avgspec");
        const long n1 = 20000, n2 = 220000;
        double wall[2];
        for (int i = 0; i < 2; ++i) {
            long passes = i ? n2 : n1;
            run_how how{{measure.bin + "/avgspec"},
                        {{"PC_DISPLAY", "none"},
                         {"DSPBOARD_PACE", "fast"},
                         {"DSPBOARD_INPUT", tone_input},
                         {"PC_KEYS", "space,F3@" + std::to_string(passes)}},
                        "5000\n4\n1\n\n"};
            how.two_cores = two_cores;
            wall[i] = checked(run_timed(how), "avgspec at fast pace").wall;
        }
        char text[64];
        double d = wall[1] - wall[0];
        if (d <= 0)
            std::snprintf(text, sizeof text, "too fast to time");
        else
            std::snprintf(text, sizeof text, "%.0f", double(n2 - n1) / d);
        return std::string(text);
    });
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
                         {{"PC_DISPLAY", "none"},
                          {"DSPBOARD_PACE", "fast"},
                          {"DSPBOARD_INPUT", tone_input},
                          {"PC_KEYS", keys}},
                         answers,
                         0,
                         false,
                         900});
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
            std::string f =
                std::regex_replace(line, lead, "", std::regex_constants::format_first_only);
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
        std::string line =
            profile.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? profile.size() : nl + 1;
        bool callee = line.rfind("cfn=(", 0) == 0;
        if (callee || line.rfind("fn=(", 0) == 0) {
            size_t eq = line.find('='), space = line.find(' ');
            std::string id = line.substr(eq + 1, space == std::string::npos ? std::string::npos
                                                                            : space - eq - 1);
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

std::map<std::string, kept<callgrind_figures>> callgrind_done;
} // namespace

const callgrind_figures& callgrind(const std::string& program) {
    return keep(callgrind_done[program], [&] {
        need("valgrind", "the callgrind rows");
        need("callgrind_annotate", "the callgrind rows");
        if (program == "linear")
            note("callgrind: vornal 500 and 1500 passes, linear and log; avgspec 1000 and 3000 "
                 "passes");
        callgrind_figures f;
        // The answers end in one more empty line than a plain run's (as they always have here).
        if (program == "avgspec") {
            f = per_pass(callgrind_profile("ca1", "avgspec", "5000\n4\n1\n\n", "space,F3@1000"),
                         callgrind_profile("ca2", "avgspec", "5000\n4\n1\n\n", "space,F3@3000"),
                         2000);
        } else {
            std::string answers = program == "log" ? "40000\n1\n\n\n" : "40000\n0\n1\n\n\n";
            f = per_pass(callgrind_profile("c1", "vornal", answers, "x@500"),
                         callgrind_profile("c2", "vornal", answers, "x@1500"), 1000);
        }
        return f;
    });
}

bool callgrind_measured(const std::string& program) {
    auto it = callgrind_done.find(program);
    return it != callgrind_done.end() && it->second.value;
}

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
        timed t = run_timed(
            {{measure.bin + "/live_delay", input, std::to_string(d), "8"}, env, "", 0, false, 60});
        if (t.ok) delays[d] = t.out;
    }
    return delays;
}

struct saved_environment { // what a sound server sets in measure's environment
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> unset;
    saved_environment() {
        for (const char* name : {"HOME", "PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR",
                                 "DBUS_SESSION_BUS_ADDRESS", "JACK_DEFAULT_SERVER",
                                 "JACK_NO_AUDIO_RESERVATION"}) {
            const char* v = std::getenv(name);
            if (v)
                values.push_back({name, v});
            else
                unset.push_back(name);
        }
    }
    ~saved_environment() {
        for (const auto& [name, value] : values)
            setenv(name.c_str(), value.c_str(), 1);
        for (const auto& name : unset)
            unsetenv(name.c_str());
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
    for (pid_t p : server.processes)
        remember_process(-p);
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
        timed t = run_timed(
            {{measure.source + "/scripts/sound-to-screen", measure.bin, std::to_string(r), "10"},
             {},
             "",
             0,
             false,
             180});
        std::string last;
        for (size_t at = 0; at < t.out.size();) {
            size_t nl = t.out.find('\n', at);
            std::string line =
                t.out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            if (!line.empty()) last = line;
            at = nl == std::string::npos ? t.out.size() : nl + 1;
        }
        if (t.ok && last.find(' ') != std::string::npos) c.screen[r] = last;
    }
    for (pid_t p : server.processes)
        forget_process(-p);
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
        std::vector<std::string> sox = {"sox",   "-q",  "-n",   "-r",     "48000", "-c",  "1",
                                        "-b",    "16",  "-e",   "signed", "-t",    "raw", "-",
                                        "synth", "300", "sine", "1000",   "vol",   "0.5"};
        for (;;) {
            pid_t writer =
                byte_rate > 0 ? start_pipeline({sox, {"pv", "-q", "-L", std::to_string(byte_rate)}},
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
                                        "\"/dev/null\"\n infile \"" +
                                            fifo + "\"\n format \"raw\"\n}\n");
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
    static std::map<std::string, kept<capture_runs>> runs;
    return keep(runs[kind], [&] {
        return kind == "alsa"         ? alsa_capture()
               : kind == "pulseaudio" ? server_capture(server_kind::pulseaudio, kind)
                                      : server_capture(server_kind::pipewire, kind);
    });
}

// ---- JACK: a private jackd with the dummy driver, as the tests run it ----
namespace {
// Waits (bounded) until jack_lsp lists the port.
bool jack_port_listed(const std::string& port) {
    for (double give_up = now_seconds() + 5; now_seconds() < give_up; sleep_seconds(0.05)) {
        timed t = run_timed({{"jack_lsp"}, {}, "", 0, false, 5});
        if (t.out.find(port + "\n") != std::string::npos) return true;
    }
    return false;
}

// The server by the name in JACK_DEFAULT_SERVER, which measure and what it starts share.
struct jack_server {
    std::string dir = measure.work + "/jack";
    pid_t server = -1, tone = -1;
    bool start() {
        server = start_server({"jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"},
                              dir + "/jackd.log");
        return jack_port_listed("system:capture_1");
    }
    // A server killed leaves its entry in jackd's registry of servers (room for eight); one of
    // the same name takes it over, and ended in order frees it.
    void stop() {
        end_server(tone);
        if (!end_server(server) && start()) end_server(server);
    }
    ~jack_server() { stop(); }
};
} // namespace

const jack_runs& jack_capture() {
    static kept<jack_runs> k;
    return keep(k, [] {
        need("jackd", "the JACK capture rows");
        need("jack_lsp", "the JACK capture rows");
        std::string tone = measure.bin + "/jack_tone";
        if (!on_path(tone))
            throw left_out(tone + " is missing (built with the tests): the JACK capture rows left "
                                  "out");
        note("live capture from a private jackd (dummy driver, 48000 Hz, period 256): 40000 Hz");
        saved_environment saved;
        setenv("JACK_DEFAULT_SERVER", ("vornal-measure-" + std::to_string(getpid())).c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        jack_server jack;
        fs::create_directories(jack.dir);
        if (!jack.start())
            throw run_failed("jackd did not start: " + read_file(jack.dir + "/jackd.log"));
        jack.tone = start_server({tone, "tone", "1000"}, jack.dir + "/tone.log");
        if (!jack_port_listed("tone:out"))
            throw run_failed("the tone client did not start: " + read_file(jack.dir + "/tone.log"));
        jack_runs r;
        r.period_ms = 256 * 1000.0 / 48000;
        settings capture = {{"DSPBOARD_INPUT", "capture:jack:tone:out"}};
        r.at_40k = capture_pair(40000, 8, 2, capture);
        timed d = run_timed({{measure.bin + "/live_delay", "capture:jack:tone:out", "156", "8"},
                             {},
                             "",
                             0,
                             false,
                             60});
        if (d.ok)
            r.delay = d.out;
        else
            r.delay_failure = "live_delay on JACK failed (" + d.why + "): " + d.err;
        return r;
    });
}

// ---- the generator's pace in many tries and under load ----
// 12 s and 3 s: a start-up varies by up to about 45 ms (the half second counted in retraces,
// the first block, the host), which is 1 % of a 4.5 s difference but 0.5 % of 9 s.
const std::vector<run_pair>& generator_tries() {
    static kept<std::vector<run_pair>> k;
    return keep(k, [] {
        note("generator at 40000 Hz, 10 tries of a 12 s and a 3 s run");
        std::vector<run_pair> tries;
        for (int i = 0; i < 10; ++i)
            tries.push_back(capture_pair(40000, 12, 3, {}));
        return tries;
    });
}

const run_pair& generator_busy() {
    static kept<run_pair> k;
    return keep(k, [] {
        need("stress-ng", "the row under load");
        std::string cores = std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
        note("generator at 40000 Hz with every core busy (stress-ng --cpu " + cores + ")");
        pid_t stress = start_background({"stress-ng", "--cpu", cores, "--timeout", "60"});
        sleep_seconds(1);
        run_pair p;
        try {
            p = capture_pair(40000, 16, 4, {});
        } catch (...) {
            end_group(stress);
            throw;
        }
        end_group(stress);
        return p;
    });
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
        settings env = {{"PC_DISPLAY", "none"},
                        {"DSPBOARD_PACE", "fast"},
                        {"DSPBOARD_INPUT", "file:" + minute},
                        {"PC_RECORD", recording_path("frec." + kind)}};
        it = runs.emplace(kind, vornal_run("40000", false, keys_for(40064.1, 60), env)).first;
    }
    return checked(it->second, "the fast-pace recording");
}

// Megabytes per minute of a recording: its size over its duration.
std::string mb_per_minute(const std::string& path) {
    timed t = run_timed(
        {{"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}});
    double d = std::atof(t.out.c_str());
    if (d <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(file_size(path)) / 1e6 / d * 60);
    return text;
}
