/*
 * Turns the measuring runs into the lines of one text table. Each entry of measure_table pairs a
 * row function with a string that picks the run, such as "window_40k" or "alsa 1250"; the function
 * fetches that run, works out a figure and hands label, value and verdict to row. row appends to
 * one shared string, so lines stand in the order of the calls, and table_text gives back what has
 * gathered so far. Labels that begin with two spaces continue the row before them and make sense
 * only in the table's order. A row that can't be had is skipped, or ends in a thrown run_failed or
 * left_out.
 */
#include "measure_rows.h"

#include "measure_runs.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <unistd.h>

#include "run_folder.h"

namespace {
// The rows so far, each ending in a newline. Only row adds to it and nothing here clears it.
std::string table;

// printf into a string. The buffer holds 255 characters and the closing zero, and vsnprintf cuts
// what goes beyond, so it suits short cells and table lines; join longer text with +.
std::string format(const char* how, ...) {
    char text[256];
    va_list a;
    va_start(a, how);
    std::vsnprintf(text, sizeof text, how, a);
    va_end(a);
    return text;
}

// Four decimals, as the ratios are printed. Some rows also read this text back with atof, so that
// the verdict is on the figure shown: 0.99496 becomes 0.9950.
std::string f4(double v) {
    return format("%.4f", v);
}

// "met (>= 0.995)": at least (min) or at most the goal.
std::string at_least(double v, double goal, const std::string& shown) {
    // The goal itself counts as met. shown is text only and plays no part in the comparison, so a
    // changed goal has to be changed in both arguments.
    return std::string(v >= goal ? "met" : "NOT met") + " (" + shown + ")";
}
std::string at_most(double v, double goal, const std::string& shown) {
    return std::string(v <= goal ? "met" : "NOT met") + " (" + shown + ")";
}

// The processors online in the machine, for row labels; a run held to two cores doesn't change the
// number.
std::string cores() {
    return std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
}

// ---- real time, no window and window ----
const run_pair& realtime(const std::string& which) {
    // These strings are the ones measure_table passes to the fidelity and CPU rows. One that isn't
    // named here falls through to the recorder, so a new kind of run needs its own line above that
    // one.
    if (which == "40k") return no_window_40k();
    if (which == "5k") return no_window_5k();
    if (which == "window_40k") return window_pairs().at_40k;
    if (which == "window_5k") return window_pairs().at_5k;
    // "recorder_" is 9 characters long, so "recorder_mp4" leaves "mp4". A string shorter than 9
    // would make substr throw.
    return window_recorder(which.substr(9)); // "recorder_mp4"
}

std::string realtime_label(const std::string& which) {
    // Needs the run itself, because the label names the rate reached beside the nominal 40000 Hz.
    // The other labels are fixed text.
    if (which == "40k")
        return "40000 Hz (" + actual_rate_text(no_window_40k().long_run) + " Hz), no window";
    if (which == "5k") return "5000 Hz, no window";
    if (which == "window_40k") return "40000 Hz, window";
    if (which == "window_5k") return "5000 Hz, window";
    return "40000 Hz, window and recorder (." + which.substr(9) + ")";
}

// The rate that wall_fidelity reckons with: exactly 5000 for "5k" and "window_5k", and rate_40k,
// not a round 40000, for the rest, the recorder strings included.
double actual_of(const std::string& which) {
    return which.find("5k") != std::string::npos ? 5000 : rate_40k;
}

void fidelity_report(const std::string& which) {
    // The text goes into the table as it came, and its leading number is judged. Text that doesn't
    // begin with a number reads as 0 and gives "NOT met".
    std::string f = fidelity_text(realtime(which).long_run);
    row("fidelity, " + realtime_label(which) + ", vornal's report", f,
        at_least(std::atof(f.c_str()), 0.995, ">= 0.995"));
}

// Checks the reported fidelity from outside, from the wall clock of the pair's two runs. It passes
// no goal, so it informs and doesn't judge.
void fidelity_wall(const std::string& which) {
    row("fidelity, " + realtime_label(which) + ", wall clock of two runs",
        f4(wall_fidelity(realtime(which), actual_of(which))));
}

// Only "40k" and "5k" fit here: anything but "40k" is labelled 5000 Hz, whatever run realtime
// gives for it.
void cpu_no_window(const std::string& which) {
    double v = cpu_per_wall(realtime(which).long_run);
    row("CPU s per wall s, " + std::string(which == "40k" ? "40000" : "5000") + " Hz, no window",
        f4(v), at_most(v, 0.05, "< 0.05"));
}

// Like cpu_no_window, but with twice the allowance, 0.10. Only "window_40k" gets the 40000 Hz
// label.
void cpu_window(const std::string& which) {
    double v = cpu_per_wall(realtime(which).long_run);
    row("CPU s per wall s, " + std::string(which == "window_40k" ? "40000" : "5000") +
            " Hz, window (Xvfb)",
        f4(v), at_most(v, 0.10, "< 0.10"));
}

// The string is unused, but the parameter must stay: measure_table calls its row functions through
// one signature, and entries with no choice to make pass "".
void xvfb_share(const std::string&) {
    row("  the X server itself during the window runs", f4(window_pairs().xvfb_share));
}

void window_noise_fidelity(const std::string&) {
    row("fidelity, 40000 Hz, window, noise, vornal's report", fidelity_text(window_noise()));
}

// Also the base that recorder_noise_share subtracts, so a change to the noise run moves both rows.
void window_noise_cpu(const std::string&) {
    row("CPU s per wall s, 40000 Hz, window, noise", f4(cpu_per_wall(window_noise())));
}

// ---- the recorder beside the window: .mp4 and .mkv, on the tone and on noise ----
void recorder_cpu(const std::string& kind) {
    row("CPU s per wall s, 40000 Hz, window and recorder (." + kind + ")",
        f4(cpu_per_wall(window_recorder(kind).long_run)));
}

// The whole process's CPU per wall second less that of the same run without a recorder.
void recorder_share(const std::string& kind) {
    // Both terms are already per second of their own wall time, so runs of slightly different
    // length can be subtracted: 0.12 with the recorder and 0.05 without give a share of 0.07. When
    // the two are close, jitter can make the result negative, which still meets the goal.
    double v =
        cpu_per_wall(window_recorder(kind).long_run) - cpu_per_wall(window_pairs().at_40k.long_run);
    row("  the recorder's share (." + kind + ")", f4(v), at_most(v, 0.10, "< 0.10"));
}

// On noise (no goal): the bars move all over the screen in every frame.
void recorder_noise_fidelity(const std::string& kind) {
    row("fidelity, 40000 Hz, window and recorder (." + kind + "), noise",
        fidelity_text(window_recorder_noise(kind)));
}

// The base is the window run on noise, not the one on the tone, so that the cost of drawing noise
// cancels out and the recorder's remains.
void recorder_noise_share(const std::string& kind) {
    row("  the recorder's share (." + kind + "), noise",
        f4(cpu_per_wall(window_recorder_noise(kind)) - cpu_per_wall(window_noise())));
}

void recorder_mb_tone(const std::string& kind) {
    // The result is dropped on purpose: the call is there so that the recording has been made
    // before its size is read. The name "wrec." must match the one the recorder run writes.
    window_recorder(kind);
    row("MB per minute, ." + kind + ", tone", mb_per_minute(recording_path("wrec." + kind)));
}

void recorder_mb_noise(const std::string& kind) {
    // As for the tone, the run comes first and the file after it, here under the name "wrecn.".
    window_recorder_noise(kind);
    row("MB per minute, ." + kind + ", noise", mb_per_minute(recording_path("wrecn." + kind)));
}

void text_wait_cpu(const std::string& how) {
    const run_pair& p = text_wait(how);
    // Takes both runs of the pair, unlike the other CPU rows, which read the long run alone.
    double v = cpu_per_wall_between(p.short_run, p.long_run);
    row("CPU s per wall s, text mode, cursor blinking, answers from " + how, f4(v),
        at_most(v, 0.01, "< 0.01"));
}

// ---- the terminal as the monitor ----
const terminal_run& terminal_of(const std::string& input) {
    // Both terminal rows of an input ask with these same arguments, so their CPU and byte figures
    // describe the same set-up. Anything but "tone" means noise.
    return vornal_terminal(input == "tone" ? tone_input : "noise:0.3", "symbols", 120, 40);
}

double bytes_per_second(const terminal_run& r) {
    // Bytes over the wall time of the whole run, start and end included: 30,000,000 bytes in 60 s
    // give 500,000 a second.
    return double(r.bytes) / r.t.wall;
}

void terminal_cpu(const std::string& input) {
    // The heading is tied to the first row of its group, the tone's CPU. If that row isn't run,
    // the others appear without it.
    if (input == "tone")
        note("real time, the terminal as the monitor (tmux, symbols): 40000 Hz, the tone, then "
             "noise");
    double v = cpu_per_wall(terminal_of(input).t);
    row("CPU s per wall s, 40000 Hz, terminal (symbols, 120 x 40), " + input, f4(v),
        at_most(v, 0.10, "< 0.10"));
}

void terminal_bytes(const std::string& input) {
    double v = bytes_per_second(terminal_of(input));
    row("bytes written per s, 40000 Hz, terminal (symbols), " + input, format("%.0f", v),
        at_most(v, 1000000, "< 1 MB/s"));
}

// "symbols 100": the form, and the width of a pane of 100 x 40 or 200 x 60.
struct pane_form {
    // The word before the space. The cava rows put "cava" here just to use the same parser, and
    // don't read it.
    std::string form;
    int columns, rows;
    std::string size;
};
// Splits at the first space, which must be there: "sixel 200" gives form "sixel", 200 columns, 60
// rows and the size "200 x 60".
pane_form form_of(const std::string& p) {
    pane_form f;
    f.form = p.substr(0, p.find(' '));
    f.columns = std::atoi(p.c_str() + p.find(' ') + 1);
    // Only a width of 100 gets 40 rows; any other width gets 60, so a third pane size needs a case
    // here.
    f.rows = f.columns == 100 ? 40 : 60;
    f.size = std::to_string(f.columns) + " x " + std::to_string(f.rows);
    return f;
}
// The pace, CPU and byte rows of a form all come through here, so that they ask for one and the
// same run.
const terminal_run& loud(const pane_form& f) {
    return vornal_terminal("noise:0.5", f.form, f.columns, f.rows);
}

// The pace vornal reports on its drawn dialogue screen, over the most the board gives.
void form_pace(const std::string& p) {
    pane_form f = form_of(p);
    if (p == "symbols 100")
        note("real time, the terminal as the monitor: symbols and sixel at 100 x 40 and 200 x 60, "
             "loud noise");
    // Static, so the pattern is compiled once and not for each of the four forms. It allows
    // padding between the words and the number, but the sentence must stand unbroken in the
    // terminal's output.
    static const std::regex rate("execution rate was *([0-9.]+)");
    std::string screen = read_file(loud(f).typescript), last;
    // The typescript holds all that was sent to the terminal, so the sentence may occur more than
    // once; the last match wins. With no match last stays empty, atof gives 0 and the pace is "NOT
    // met".
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), rate);
         it != std::sregex_iterator(); ++it)
        last = (*it)[1].str();
    // The reported passes per second over the blocks of 512 samples the board delivers in a
    // second, about 78 at 40000 Hz. A pace of 1 means that no block was missed.
    double v = std::atof(last.c_str()) / (rate_40k / 512);
    row("pace, 40000 Hz, loud noise, terminal (" + f.form + ", " + f.size + ")", f4(v),
        at_least(v, 0.995, ">= 0.995"));
}

void form_cpu(const std::string& p) {
    pane_form f = form_of(p);
    // Sixel gets the looser limit, 0.15 against 0.10. The limit's number and its text are chosen
    // by the same test on the form and must be changed together.
    double goal = f.form == "symbols" ? 0.10 : 0.15, v = cpu_per_wall(loud(f).t);
    row("  CPU s per wall s", f4(v), at_most(v, goal, f.form == "symbols" ? "< 0.10" : "< 0.15"));
}

void form_bytes(const std::string& p) {
    pane_form f = form_of(p);
    // The goal's text is made from this number, so the two can't drift apart: 100000 is shown as
    // "< 100000".
    double goal = f.form == "symbols" ? 100000 : 500000, v = bytes_per_second(loud(f));
    row("  bytes written per s", format("%.0f", v), at_most(v, goal, "< " + format("%.0f", goal)));
}

void cava_pane_cpu(const std::string& p) {
    // p is the width alone, so a word is put before it to suit form_of: "cava 100" gives 100 x 40,
    // the same pane size as vornal's rows.
    pane_form f = form_of("cava " + p);
    if (p == "100") note("cava in tmux panes of 100 x 40 and 200 x 60, white noise");
    row("peer cava in a terminal (" + f.size + "), white noise: CPU s per wall s",
        f4(cpu_per_wall(cava_terminal(f.columns, f.rows).t)));
}

// Asks for the same pane as cava_pane_cpu; the figure stands beside vornal's bytes with no goal of
// its own.
void cava_pane_bytes(const std::string& p) {
    pane_form f = form_of("cava " + p);
    row("  bytes written per s",
        format("%.0f", bytes_per_second(cava_terminal(f.columns, f.rows))));
}

// ---- fast pace ----
void fast_vornal(const std::string& p) {
    // "log" counts only at the start and "two" anywhere, so "linear two" is linear on two cores
    // and "log" is log on all of them.
    bool log = p.rfind("log", 0) == 0, two = p.find("two") != std::string::npos;
    // The reported text is both printed and, for two cores, judged. The run on all cores has no
    // goal, and its label carries the core count, without which the figure can't be compared
    // between machines.
    std::string rate = reported_rate_text(fast_run(log, two));
    std::string scale = log ? "log" : "linear";
    if (two)
        row("vornal passes/s, fast pace, " + scale + ", taskset -c 0,1", rate,
            at_least(std::atof(rate.c_str()), 10000, ">= 10000"));
    else
        row("vornal passes/s, fast pace, " + scale + ", all " + cores() + " cores", rate);
}

void fast_avgspec(const std::string& p) {
    // Only "two" holds the run to cores 0 and 1; the table's "all", like any other string, leaves
    // it free.
    bool two = p == "two";
    row(two ? "avgspec passes/s, fast pace, taskset -c 0,1"
            : "avgspec passes/s, fast pace, all " + cores() + " cores",
        avgspec_rate(two));
}

// ---- callgrind ----
void callgrind_instructions(const std::string& program) {
    // avgspec keeps its own name, while "linear" and "log" are scales of vornal and get its name
    // in front.
    row("instructions per pass (callgrind), " +
            std::string(program == "avgspec" ? "avgspec" : "vornal " + program),
        format("%.0f", callgrind(program).instructions));
}

// Three programs in one cell, in the order the label gives. The last column is the bare text "0",
// the figure to compare with; no verdict is worked out.
void callgrind_allocations(const std::string&) {
    row("allocations per pass (callgrind), vornal linear / log / avgspec",
        format("%.3f / %.3f / %.3f", callgrind("linear").allocations, callgrind("log").allocations,
               callgrind("avgspec").allocations),
        "0");
}

// ---- live capture ----
// "pulseaudio 40k": the kind and the rate.
void capture_fidelity(const std::string& p) {
    // "pulseaudio 40k" gives kind "pulseaudio" and the high rate. Both rates of a kind come from
    // one capture result, so its rows share it.
    std::string kind = p.substr(0, p.find(' '));
    bool high = p.find("40k") != std::string::npos;
    const capture_runs& c = capture(kind);
    // The run and the rate must be chosen by the same flag, since a 5000 Hz pair reckoned at
    // rate_40k would give a meaningless fidelity.
    double v = wall_fidelity(high ? c.at_40k : c.at_5k, high ? rate_40k : 5000);
    row("capture (" + kind + "), " + (high ? "40000" : "5000") +
            " Hz, no window, wall clock of two runs",
        f4(v), at_least(v, 0.995, ">= 0.995"));
}

void capture_cpu(const std::string& p) {
    std::string kind = p.substr(0, p.find(' '));
    const capture_runs& c = capture(kind);
    row("  CPU s per wall s",
        f4(cpu_per_wall((p.find("40k") != std::string::npos ? c.at_40k : c.at_5k).long_run)));
}

// One line of live_delay's taken apart. The numbers serve the limits and the texts are printed as
// they were read, so the table shows the digits of the source. ok stays false until a usable line
// was parsed; the numbers are then 0 or not to be relied on.
struct delay_line {
    bool ok = false;
    double rate = 0, most = 0, content = 0;
    std::string look, most_text, content_text;
};
// live_delay's line: rate, look ahead, most, blocks, content.
delay_line delay_parsed(const std::string& line) {
    delay_line d;
    // Each %31s below leaves room for the closing zero in 32 characters. content starts empty
    // because the fifth word may be absent, and atof of an empty text is 0.
    char look[32], most[32], blocks[32], content[32] = "";
    // "5000 10.0 12.5 40 1.6" gives a rate of 5000, a look ahead of 10.0, a most of 12.5 and a
    // content of 1.6; the 40 is read only to step over it.
    int n = std::sscanf(line.c_str(), "%lf %31s %31s %31s %31s", &d.rate, look, most, blocks,
                        content);
    // Content alone may be missing. With four words the table shows "?" and the delay counts 0 for
    // it; with fewer the line is refused.
    if (n < 4) return d;
    d.ok = true;
    d.look = look;
    d.most_text = most;
    d.most = std::atof(most);
    d.content_text = n == 5 ? content : "?";
    d.content = std::atof(content);
    return d;
}
// Delays are kept by the board's clock divisor, not by rate. A divisor that wasn't measured gives
// an empty delay_line with ok false, so callers needn't search the map themselves.
delay_line delay_of(const capture_runs& c, int divisor) {
    auto it = c.delays.find(divisor);
    return it == c.delays.end() ? delay_line{} : delay_parsed(it->second);
}

// The delay, arrival to block, and the filter's content delay after it: goal 20 ms + 8 sample
// periods for the two together.
void capture_delay(const std::string& p) {
    std::string kind = p.substr(0, p.find(' '));
    // The divisors in measure_table are 39062, 1250 and 156, for 160, 5000 and about 40000 Hz.
    int divisor = std::atoi(p.c_str() + p.find(' ') + 1);
    delay_line d = delay_of(capture(kind), divisor);
    // No row at all when this kind has no delay line, where jack_delay throws.
    if (!d.ok) return;
    // 8 periods are 8 / rate seconds, or 8000 / rate ms: the limit is 20 + 1.6 = 21.6 ms at 5000
    // Hz and 20 + 50 = 70 ms at 160 Hz. It is rounded to one decimal before the comparison, so
    // that the verdict agrees with the limit printed.
    double limit = 20 + 8000 / d.rate, total = d.most + d.content;
    row("delay (" + kind + "), " + format("%.0f", d.rate) + " Hz: look ahead, most, content (ms)",
        d.look + ", " + d.most_text + ", " + d.content_text,
        at_most(total, std::atof(format("%.1f", limit).c_str()),
                format("%.2f <= %.1f", total, limit)));
}

// One block, the delay at that rate, one frame (60 Hz).
void sound_to_screen(const std::string& p) {
    std::string kind = p.substr(0, p.find(' '));
    // Here the number after the space is a rate in Hz, not a divisor as in capture_delay.
    int rate = std::atoi(p.c_str() + p.find(' ') + 1);
    const capture_runs& c = capture(kind);
    auto it = c.screen.find(rate);
    // A kind or rate without a screen measurement leaves its row out.
    if (it == c.screen.end()) return;
    double median = 0, worst = 0;
    std::sscanf(it->second.c_str(), "%lf %lf", &median, &worst);
    // Turns the rate back into the divisor the delays are kept under. Only 5000 gets 1250 and any
    // other rate gets 156, so a third rate needs its own case.
    delay_line d = delay_of(c, rate == 5000 ? 1250 : 156);
    // 512 samples last 512000 / rate ms. At 5000 Hz, with a most of 12.5 and a content of 1.6,
    // that is 102.4 + 12.5 + 1.6 + 16.7 = 133.2, compared as 133. If the delay is missing its
    // parts count 0, which only makes the limit tighter.
    double limit = 512000.0 / rate + d.most + d.content + 16.7;
    std::string shown = format("%.0f", limit);
    // The measurement is "median worst" in one string: the part before the space and the part
    // after it are printed as they stand, and only the worst is judged.
    std::string first = it->second.substr(0, it->second.find(' '));
    row("sound to screen (" + kind + "), " + std::to_string(rate) +
            " Hz, window: median, worst (ms)",
        first + ", " + it->second.substr(it->second.find(' ') + 1),
        at_most(worst, std::atof(shown.c_str()), "<= " + shown));
}

// ---- the generator ----
std::vector<double> try_fidelities() {
    // Each fidelity is rounded to the four decimals shown before sorting, so that worst and median
    // are worked out from printable figures. The order is ascending, on which both callers rely.
    std::vector<double> f;
    for (const auto& p : generator_tries())
        f.push_back(std::atof(f4(wall_fidelity(p, rate_40k)).c_str()));
    std::sort(f.begin(), f.end());
    return f;
}

void generator_worst(const std::string&) {
    // The first of an ascending list is the lowest. There must be at least one try, since front of
    // an empty vector is undefined.
    double v = try_fidelities().front();
    row("generator, 40000 Hz, no window, 10 tries: worst", f4(v), at_least(v, 0.995, ">= 0.995"));
}

void generator_median(const std::string&) {
    std::vector<double> f = try_fidelities();
    size_t n = f.size();
    // An even count has no middle element, so the two around it are averaged: for 10 tries those
    // at index 4 and 5.
    row("generator, 40000 Hz, no window, 10 tries: median",
        f4(n % 2 ? f[n / 2] : (f[n / 2 - 1] + f[n / 2]) / 2));
}

void generator_cpu(const std::string&) {
    // The costliest try is judged, not the average, so one slow try is enough to miss the goal.
    double most = 0;
    for (const auto& p : generator_tries())
        most = std::max(most, cpu_per_wall(p.long_run));
    row("  CPU s per wall s, the most of the 10", f4(most), at_most(most, 0.05, "< 0.05"));
}

void generator_busy_fidelity(const std::string&) {
    // Judged against 0.99 and not the 0.995 of the undisturbed tries, as the generator has to
    // share every core here.
    double v = wall_fidelity(generator_busy(), rate_40k);
    row("generator, 40000 Hz, no window, every core busy", f4(v), at_least(v, 0.99, ">= 0.99"));
}

void generator_busy_cpu(const std::string&) {
    row("  CPU s per wall s", f4(cpu_per_wall(generator_busy().long_run)));
}

// 60 is the length of the file in seconds and must follow it if it changes: a wall time of 4 s
// gives 15.0 times real time.
void record_file_pace(const std::string& kind) {
    row("fast-pace recording of a 60 s file (." + kind + "): times real time",
        format("%.1f", 60 / record_file(kind).wall));
}

// ---- memory, and the peer cava ----
void rss_no_window(const std::string&) {
    // rss_kb / 1024 gives MiB, while the sizes of the rendered videos are in millions of bytes.
    row("peak RSS MiB, vornal, no window",
        format("%.1f", double(no_window_40k().long_run.rss_kb) / 1024.0));
}

void rss_window(const std::string&) {
    // Rounded to the one decimal shown and only then judged: 65577 KB is 64.04 MiB, appears as
    // 64.0 and meets the limit of 64.
    double v =
        std::atof(format("%.1f", double(window_pairs().at_40k.long_run.rss_kb) / 1024.0).c_str());
    row("peak RSS MiB, vornal, window", format("%.1f", v), at_most(v, 64, "<= 64"));
}

// A null pointer means that cava wasn't measured. This row says so once; the two cava rows after
// it then write nothing.
void cava_cpu(const std::string&) {
    const timed* cava = peer_cava();
    if (!cava)
        row("peer cava", "not measured (cava, sox or pv missing)");
    else
        row("peer cava (FIFO, raw output), CPU s per wall s", f4(cpu_per_wall(*cava)));
}

void cava_rss(const std::string&) {
    if (const timed* cava = peer_cava())
        row("peer cava, peak RSS MiB", format("%.1f", double(cava->rss_kb) / 1024.0));
}

void cava_ratio(const std::string&) {
    const timed* cava = peer_cava();
    if (!cava) return;
    // Both figures are rounded to four decimals first, so the ratio can be worked out again from
    // the table: 0.0120 over 0.0300 gives 0.40. A cava figure that rounds to 0 prints "-" instead
    // of dividing by zero.
    double c = std::atof(f4(cpu_per_wall(*cava)).c_str());
    double v = std::atof(f4(cpu_per_wall(no_window_40k().long_run)).c_str());
    row("vornal / cava CPU, same " + std::to_string(measure.seconds) + " s, 40000 Hz, no window",
        c > 0 ? format("%.2f", v / c) : "-");
}

// ---- the page server (web_measure), on loud noise at 40000 Hz ----
const std::string& web_figure(const std::string& what) {
    // Figures are looked up by their full name, so the strings in the page rows must match
    // web_measure's letter for letter.
    const auto& figures = web_figures();
    auto it = figures.find(what);
    if (it != figures.end()) return it->second;
    // Only browser figures may be missing for want of tools, and only then is the row left out. If
    // the tools are there, or the figure needs no browser, its absence is a failed run.
    if (what.rfind("browser", 0) == 0) {
        std::string driver = measure.source + "/tests/web/driver/node_modules/playwright-core";
        if (!on_path("node") || !on_path("chromium") || access(driver.c_str(), R_OK) != 0)
            throw left_out("node, chromium or the page's driver (npm ci in tests/web/driver, "
                           "scripts/install-deps test) is missing: the page server's browser rows "
                           "left out");
    }
    throw run_failed("web_measure gave no figure for " + what);
}

void page_pace(const std::string&) {
    double v = std::atof(web_figure("pace, 20 viewers reading and one stuck").c_str());
    row("page server, 40000 Hz, loud noise: pace, 20 viewers reading, 1 stuck", f4(v),
        at_least(v, 0.995, ">= 0.995"));
}

void page_cpu(const std::string&) {
    row("  CPU s per wall s, no viewer / 20 viewers and 1 stuck",
        web_figure("CPU s per wall s, no viewer") + " / " +
            web_figure("CPU s per wall s, 20 viewers and one stuck"));
}

// This goal is strict, so it is compared here and not by at_most, which would pass 200000 itself.
void page_viewer_bytes(const std::string&) {
    double v = std::atof(web_figure("per viewer: bytes per s").c_str());
    row("  per viewer: bytes per s", format("%.0f", v),
        v < 200000 ? "met (< 200000)" : "NOT met (< 200000)");
}

// Strict as well: exactly 0.02 is "NOT met".
void page_viewer_cpu(const std::string&) {
    double v = std::atof(web_figure("per viewer: CPU s per wall s").c_str());
    row("  per viewer: CPU s per wall s", f4(v), v < 0.02 ? "met (< 0.02)" : "NOT met (< 0.02)");
}

void page_draw(const std::string&) {
    // The median alone is judged, against one frame at 60 Hz, 16.7 ms. The 95th percentile is
    // printed beside it for information.
    double median = std::atof(web_figure("browser: hand-over to draw, median ms").c_str());
    row("  browser: present to draw, median, 95th percentile (ms)",
        web_figure("browser: hand-over to draw, median ms") + ", " +
            web_figure("browser: hand-over to draw, 95th percentile ms"),
        at_most(median, 16.7, "<= 16.7"));
}

void page_first_picture(const std::string&) {
    double v = std::atof(web_figure("browser: request to first picture, ms").c_str());
    row("  browser: request to first picture (ms)", format("%.0f", v),
        v < 1000 ? "met (< 1000)" : "NOT met (< 1000)");
}

// ---- a 10-minute file rendered to .mp4 on two cores ----
std::string render_label(const std::string& sound) {
    return sound == "sweep" ? "sweep and tone" : "pink noise";
}

void render_wall(const std::string& sound) {
    // The three rows of a sound all go through render, which keeps its result by sound, so the ten
    // minutes are rendered once for the three.
    double v = render(sound).t.wall;
    row("render, 10 min 44.1 kHz file, 5000 Hz, .mp4, taskset -c 0,1, " + render_label(sound) +
            ": wall s",
        format("%.1f", v), at_most(v, 30, "<= 30"));
}

void render_cpu(const std::string& sound) {
    // The video is deleted before render returns, so its size and length can be had only from the
    // render_run. MB here means 1,000,000 bytes.
    const render_run& r = render(sound);
    row("  CPU s (user + system), MB", format("%.1f, %.0f", r.t.user + r.t.system, double(r.bytes) / 1e6));
}

// The recording ends with the block that holds the file's end: a tenth of a second at most.
void render_length(const std::string& sound) {
    double v = render(sound).video_seconds;
    // Both ends count as met. A block of 512 samples at 5000 Hz lasts 0.1024 s, so a video of
    // 600.10 s passes, while one shorter than the sound, 599.99 s, doesn't.
    row("  the video's length, s", format("%.2f", v),
        v >= 600 && v <= 600.25 ? "met (600 to 600.25)" : "NOT met (600 to 600.25)");
}

// ---- JACK capture, a private jackd (dummy driver, period 256 at 48000 Hz) ----
void jack_pace(const std::string&) {
    // Only the 40000 Hz pair is used, so the rate is fixed, unlike in capture_fidelity.
    double v = wall_fidelity(jack_capture().at_40k, rate_40k);
    row("capture (jack, period 256), 40000 Hz, no window, wall clock of two runs", f4(v),
        at_least(v, 0.995, ">= 0.995"));
}

void jack_cpu(const std::string&) {
    row("  CPU s per wall s", f4(cpu_per_wall(jack_capture().at_40k.long_run)));
}

// The goal: one JACK period and 8 board sample periods, on the most delay.
void jack_delay(const std::string&) {
    const jack_runs& j = jack_capture();
    // An empty line means that the delay couldn't be measured, and the reason kept with the run is
    // thrown. A line that is there but can't be parsed is thrown with its text, so neither case
    // passes unnoticed.
    if (j.delay.empty()) throw run_failed(j.delay_failure);
    delay_line d = delay_parsed(j.delay);
    if (!d.ok) throw run_failed("live_delay's line unread: " + j.delay);
    // With a period of 5.33 ms at 40000 Hz the limit is 5.33 + 0.2 = 5.53 ms. Only the most delay
    // is held against it; the content delay is printed but not added, as capture_delay does.
    double limit = j.period_ms + 8000 / d.rate;
    row("delay (jack, period 256), " + format("%.0f", d.rate) +
            " Hz: look ahead, most, content (ms)",
        d.look + ", " + d.most_text + ", " + d.content_text,
        at_most(d.most, std::atof(format("%.2f", limit).c_str()),
                format("%.2f <= %.2f", d.most, limit)));
}
} // namespace

void row(const std::string& what, const std::string& value, const std::string& goal) {
    // The widths are minimums: shorter cells are padded so that the columns line up, longer ones
    // push the rest to the right. The whole line must fit format's 255 characters, its newline
    // included.
    table += format("| %-64s | %-32s | %-12s |\n", what.c_str(), value.c_str(), goal.c_str());
}

std::string table_text() {
    return table;
}

std::string costliest_text() {
    std::string text;
    const char* labels[] = {"  vornal linear: ", "  vornal log:    ", "  avgspec:       "};
    const char* programs[] = {"linear", "log", "avgspec"};
    // Asks callgrind_measured first, so that only programs already measured are listed and a run
    // of a few rows isn't made to fetch the others. labels and programs go by the same index and
    // must keep the same order.
    for (int i = 0; i < 3; ++i)
        if (callgrind_measured(programs[i]))
            text += labels[i] + callgrind(programs[i]).costliest + "\n";
    // Without any measured program the heading is dropped too, and the caller gets an empty
    // string.
    return text.empty() ? "" : "Costliest functions per pass (instructions):\n" + text;
}

// The table, in its order. A new row: its function above, and its line here.
const std::vector<measure_row> measure_table = {
    {"fidelity_40k_report", fidelity_report, "40k"},
    {"fidelity_40k_wall", fidelity_wall, "40k"},
    {"fidelity_5k_report", fidelity_report, "5k"},
    {"fidelity_5k_wall", fidelity_wall, "5k"},
    {"fidelity_window_40k_report", fidelity_report, "window_40k"},
    {"fidelity_window_40k_wall", fidelity_wall, "window_40k"},
    {"fidelity_window_5k_report", fidelity_report, "window_5k"},
    {"fidelity_window_5k_wall", fidelity_wall, "window_5k"},
    {"cpu_40k", cpu_no_window, "40k"},
    {"cpu_5k", cpu_no_window, "5k"},
    {"cpu_window_40k", cpu_window, "window_40k"},
    {"cpu_window_5k", cpu_window, "window_5k"},
    {"cpu_window_xvfb", xvfb_share, ""},
    {"window_noise_fidelity", window_noise_fidelity, ""},
    {"window_noise_cpu", window_noise_cpu, ""},
    {"recorder_mp4_fidelity_report", fidelity_report, "recorder_mp4"},
    {"recorder_mp4_fidelity_wall", fidelity_wall, "recorder_mp4"},
    {"recorder_mp4_cpu", recorder_cpu, "mp4"},
    {"recorder_mp4_share", recorder_share, "mp4"},
    {"recorder_mp4_noise_fidelity", recorder_noise_fidelity, "mp4"},
    {"recorder_mp4_noise_share", recorder_noise_share, "mp4"},
    {"recorder_mp4_mb_tone", recorder_mb_tone, "mp4"},
    {"recorder_mp4_mb_noise", recorder_mb_noise, "mp4"},
    {"recorder_mkv_fidelity_report", fidelity_report, "recorder_mkv"},
    {"recorder_mkv_fidelity_wall", fidelity_wall, "recorder_mkv"},
    {"recorder_mkv_cpu", recorder_cpu, "mkv"},
    {"recorder_mkv_share", recorder_share, "mkv"},
    {"recorder_mkv_noise_fidelity", recorder_noise_fidelity, "mkv"},
    {"recorder_mkv_noise_share", recorder_noise_share, "mkv"},
    {"recorder_mkv_mb_tone", recorder_mb_tone, "mkv"},
    {"recorder_mkv_mb_noise", recorder_mb_noise, "mkv"},
    {"text_pipe_cpu", text_wait_cpu, "pipe"},
    {"text_window_cpu", text_wait_cpu, "window"},
    {"terminal_tone_cpu", terminal_cpu, "tone"},
    {"terminal_tone_bytes", terminal_bytes, "tone"},
    {"terminal_noise_cpu", terminal_cpu, "noise"},
    {"terminal_noise_bytes", terminal_bytes, "noise"},
    {"terminal_symbols_100_pace", form_pace, "symbols 100"},
    {"terminal_symbols_100_cpu", form_cpu, "symbols 100"},
    {"terminal_symbols_100_bytes", form_bytes, "symbols 100"},
    {"terminal_symbols_200_pace", form_pace, "symbols 200"},
    {"terminal_symbols_200_cpu", form_cpu, "symbols 200"},
    {"terminal_symbols_200_bytes", form_bytes, "symbols 200"},
    {"terminal_sixel_100_pace", form_pace, "sixel 100"},
    {"terminal_sixel_100_cpu", form_cpu, "sixel 100"},
    {"terminal_sixel_100_bytes", form_bytes, "sixel 100"},
    {"terminal_sixel_200_pace", form_pace, "sixel 200"},
    {"terminal_sixel_200_cpu", form_cpu, "sixel 200"},
    {"terminal_sixel_200_bytes", form_bytes, "sixel 200"},
    {"cava_terminal_100_cpu", cava_pane_cpu, "100"},
    {"cava_terminal_100_bytes", cava_pane_bytes, "100"},
    {"cava_terminal_200_cpu", cava_pane_cpu, "200"},
    {"cava_terminal_200_bytes", cava_pane_bytes, "200"},
    {"fast_linear", fast_vornal, "linear"},
    {"fast_linear_two_cores", fast_vornal, "linear two"},
    {"fast_log", fast_vornal, "log"},
    {"fast_log_two_cores", fast_vornal, "log two"},
    {"fast_avgspec", fast_avgspec, "all"},
    {"fast_avgspec_two_cores", fast_avgspec, "two"},
    {"callgrind_linear", callgrind_instructions, "linear"},
    {"callgrind_log", callgrind_instructions, "log"},
    {"callgrind_avgspec", callgrind_instructions, "avgspec"},
    {"callgrind_allocations", callgrind_allocations, ""},
    {"capture_pulseaudio_40k", capture_fidelity, "pulseaudio 40k"},
    {"capture_pulseaudio_40k_cpu", capture_cpu, "pulseaudio 40k"},
    {"capture_pulseaudio_5k", capture_fidelity, "pulseaudio 5k"},
    {"capture_pulseaudio_5k_cpu", capture_cpu, "pulseaudio 5k"},
    {"capture_pipewire_40k", capture_fidelity, "pipewire 40k"},
    {"capture_pipewire_40k_cpu", capture_cpu, "pipewire 40k"},
    {"capture_pipewire_5k", capture_fidelity, "pipewire 5k"},
    {"capture_pipewire_5k_cpu", capture_cpu, "pipewire 5k"},
    {"capture_alsa_40k", capture_fidelity, "alsa 40k"},
    {"capture_alsa_40k_cpu", capture_cpu, "alsa 40k"},
    {"capture_alsa_5k", capture_fidelity, "alsa 5k"},
    {"capture_alsa_5k_cpu", capture_cpu, "alsa 5k"},
    {"delay_pulseaudio_160", capture_delay, "pulseaudio 39062"},
    {"delay_pulseaudio_5k", capture_delay, "pulseaudio 1250"},
    {"delay_pulseaudio_40k", capture_delay, "pulseaudio 156"},
    {"screen_pulseaudio_5k", sound_to_screen, "pulseaudio 5000"},
    {"screen_pulseaudio_40k", sound_to_screen, "pulseaudio 40000"},
    {"delay_pipewire_160", capture_delay, "pipewire 39062"},
    {"delay_pipewire_5k", capture_delay, "pipewire 1250"},
    {"delay_pipewire_40k", capture_delay, "pipewire 156"},
    {"screen_pipewire_5k", sound_to_screen, "pipewire 5000"},
    {"screen_pipewire_40k", sound_to_screen, "pipewire 40000"},
    {"delay_alsa_160", capture_delay, "alsa 39062"},
    {"delay_alsa_5k", capture_delay, "alsa 1250"},
    {"delay_alsa_40k", capture_delay, "alsa 156"},
    {"generator_worst", generator_worst, ""},
    {"generator_median", generator_median, ""},
    {"generator_cpu", generator_cpu, ""},
    {"generator_busy", generator_busy_fidelity, ""},
    {"generator_busy_cpu", generator_busy_cpu, ""},
    {"record_file_mp4", record_file_pace, "mp4"},
    {"record_file_mkv", record_file_pace, "mkv"},
    {"rss_no_window", rss_no_window, ""},
    {"rss_window", rss_window, ""},
    {"cava_cpu", cava_cpu, ""},
    {"cava_rss", cava_rss, ""},
    {"cava_ratio", cava_ratio, ""},
    {"page_pace", page_pace, ""},
    {"page_cpu", page_cpu, ""},
    {"page_viewer_bytes", page_viewer_bytes, ""},
    {"page_viewer_cpu", page_viewer_cpu, ""},
    {"page_draw", page_draw, ""},
    {"page_first_picture", page_first_picture, ""},
    {"render_sweep", render_wall, "sweep"},
    {"render_sweep_cpu", render_cpu, "sweep"},
    {"render_sweep_length", render_length, "sweep"},
    {"render_pink", render_wall, "pink"},
    {"render_pink_cpu", render_cpu, "pink"},
    {"render_pink_length", render_length, "pink"},
    {"capture_jack_40k", jack_pace, ""},
    {"capture_jack_40k_cpu", jack_cpu, ""},
    {"delay_jack_40k", jack_delay, ""},
};
