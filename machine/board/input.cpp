// The generator grammar and the choice of input.
//   tone:FREQ[:AMPL]  noise[:AMPL]  sweep:FROM:TO:SECONDS[:AMPL]   summed with '+'
//   file:PATH         capture       capture:NAME                  demo
#include "board/input.h"
#include "pc/machine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

// Steady tones for structure (the averaging analyser normalises to a reference, so what it
// shows must hold still), one slow sweep so that the bar graph lives, and a low noise floor.
// Amplitudes suit the bar graph's default linear display, shift 1, where a bar of 255 pixels
// is a word of 510, about 0.031 of full scale; every tone lies inside 0-2500 Hz, the band of
// the default 5000 Hz sample rate. The noise floor (a word or two) livens the logarithmic
// display and stays under a fiftieth of the reference's peak, where the averaging analyser
// leaves a line dark, so its normalised trace shows the tones' lines alone.
const char* const input_demo_mix = "tone:440:0.02+tone:1000:0.03+tone:1500:0.012+"
                                   "tone:2200:0.008+sweep:300:2400:12:0.006+noise:0.0025";

namespace {
constexpr const char* input_variable = "DSPBOARD_INPUT";

enum class source_kind { generator, file, capture };
enum class term_kind { tone, noise, sweep };
struct term {
    term_kind kind;
    double from, to, seconds, amplitude;
};

source_kind kind = source_kind::generator;
std::vector<term> terms;
std::string file_path;
std::string capture_source; // empty: the default source
bool opened = false;
uint64_t noise_state = 0x9E3779B97F4A7C15ull;

double number(const std::string& whole, const std::string& text, const char* what, double low,
              double high) {
    char* end = nullptr;
    double v = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v) || v < low || v > high)
        machine_setting_error(input_variable, "'%s': %s '%s' is not a number from %g to %g",
                              whole.c_str(), what, text.c_str(), low, high);
    return v;
}

std::string trim(const std::string& s) {
    size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> split(const std::string& s, char c) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        size_t next = s.find(c, at);
        parts.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return parts;
        at = next + 1;
    }
}

term parse_term(const std::string& text) {
    std::vector<std::string> f = split(text, ':');
    constexpr double max_hz = 1e7;
    auto amplitude = [&](size_t i, double fallback) {
        return f.size() > i ? number(text, f[i], "amplitude", 0.0, 1.0) : fallback;
    };
    if (f[0] == "tone" && (f.size() == 2 || f.size() == 3))
        return {term_kind::tone, number(text, f[1], "frequency", 0.0, max_hz), 0, 0, amplitude(2, 0.5)};
    if (f[0] == "noise" && f.size() <= 2) return {term_kind::noise, 0, 0, 0, amplitude(1, 0.1)};
    if (f[0] == "sweep" && (f.size() == 4 || f.size() == 5))
        return {term_kind::sweep, number(text, f[1], "start frequency", 0.0, max_hz),
                number(text, f[2], "end frequency", 0.0, max_hz),
                number(text, f[3], "sweep time", 1e-3, 1e6), amplitude(4, 0.5)};
    // A known kind with fields missing or left over: say which, and the kind's form.
    const struct {
        const char* kind;
        size_t needed, allowed; // fields after the kind
        const char* fields[4];
        const char* form;
    } forms[] = {
        {"tone", 1, 2, {"FREQ"}, "tone:FREQ[:AMPL]"},
        {"noise", 0, 1, {}, "noise[:AMPL]"},
        {"sweep", 3, 4, {"FROM", "TO", "SECONDS"}, "sweep:FROM:TO:SECONDS[:AMPL]"},
    };
    for (const auto& form : forms) {
        if (f[0] != form.kind) continue;
        size_t given = f.size() - 1;
        if (given < form.needed)
            machine_setting_error(input_variable, "'%s': %s is missing (%s)", text.c_str(),
                                  form.fields[given], form.form);
        size_t extra = given - form.allowed;
        if (extra == 1)
            machine_setting_error(input_variable, "'%s': one field too many (%s)", text.c_str(),
                                  form.form);
        machine_setting_error(input_variable, "'%s': %zu fields too many (%s)", text.c_str(),
                              extra, form.form);
    }
    machine_setting_error(input_variable,
                          "'%s' is not an input; expected tone:FREQ[:AMPL], noise[:AMPL], "
                          "sweep:FROM:TO:SECONDS[:AMPL] (summed with +), file:PATH, capture, "
                          "capture:NAME or demo",
                          text.c_str());
}

void parse_generator(const std::string& text) {
    // Terms are joined by '+'; a '+' inside a number's exponent (1e+3) is not a join.
    size_t at = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        size_t next = text.find_first_not_of(" \t", i + 1);
        bool join = i < text.size() && text[i] == '+' && next != std::string::npos &&
                    std::isalpha(static_cast<unsigned char>(text[next]));
        if (i == text.size() || join) {
            terms.push_back(parse_term(trim(text.substr(at, i - at))));
            at = i + 1;
        }
    }
}

// Uniform in -1 .. 1 (xorshift64*, reproducible from power-on).
double noise_sample() {
    noise_state ^= noise_state >> 12;
    noise_state ^= noise_state << 25;
    noise_state ^= noise_state >> 27;
    uint64_t r = noise_state * 0x2545F4914F6CDD1Dull;
    return double(r >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

double cycle_fraction(double cycles) { return cycles - std::floor(cycles); }

// exp(i 2 pi cycles), with whole cycles dropped first so that hours of input time keep
// their precision.
std::complex<double> turn(double cycles) {
    constexpr double two_pi = 6.283185307179586;
    double f = two_pi * cycle_fraction(cycles);
    return {std::cos(f), std::sin(f)};
}

// The plain product: the operator's care for infinities costs a call per sample.
std::complex<double> rotate(std::complex<double> a, std::complex<double> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Tones and sweeps advance a phasor by complex multiplication, sample by sample; at 512
// samples the rounding stays near 1e-13, far below the converter's 16 bits.
void generate(double rate, double t, float* out, int n) {
    double dt = 1.0 / rate;
    for (int i = 0; i < n; ++i) out[i] = 0.0f;
    for (const term& g : terms) {
        switch (g.kind) {
        case term_kind::tone: {
            std::complex<double> p = turn(g.from * t), step = turn(g.from * dt);
            for (int i = 0; i < n; ++i) {
                out[i] += float(g.amplitude * p.imag());
                p = rotate(p, step);
            }
            break;
        }
        case term_kind::noise:
            for (int i = 0; i < n; ++i) out[i] += float(g.amplitude * noise_sample());
            break;
        case term_kind::sweep: {
            // A linear chirp from `from` to `to` over `seconds`, starting again at the end:
            // cycles(tau) = from tau + k tau^2 / 2, k = (to - from) / seconds.
            double k = (g.to - g.from) / g.seconds;
            double tau = std::fmod(t, g.seconds);
            int i = 0;
            while (i < n) {
                // The samples up to the end of this sweep, or of the block.
                int run = int(std::min<double>(n - i, std::ceil((g.seconds - tau) * rate)));
                if (run < 1) run = 1;
                std::complex<double> p = turn(g.from * tau + k * tau * tau / 2);
                std::complex<double> step = turn(g.from * dt + k * tau * dt + k * dt * dt / 2);
                std::complex<double> bend = turn(k * dt * dt);
                for (int j = 0; j < run; ++j) {
                    out[i + j] += float(g.amplitude * p.imag());
                    p = rotate(p, step);
                    step = rotate(step, bend);
                }
                i += run;
                tau = std::fmod(tau + run * dt, g.seconds);
            }
            break;
        }
        }
    }
}
} // namespace

void input_configure(const char* setting) {
    input_close();
    terms.clear();
    file_path.clear();
    capture_source.clear();
    noise_state = 0x9E3779B97F4A7C15ull;
    std::string text = setting && *setting ? setting : "demo";
    if (text == "demo") text = input_demo_mix;
    if (text.rfind("file:", 0) == 0) {
        kind = source_kind::file;
        file_path = text.substr(5);
        if (file_path.empty())
            machine_setting_error(input_variable, "'file:' names no audio file (file:PATH)");
    } else if (text == "capture" || text.rfind("capture:", 0) == 0) {
        kind = source_kind::capture;
        capture_source = text == "capture" ? "" : text.substr(8);
        if (text != "capture" && capture_source.empty())
            machine_setting_error(input_variable,
                                  "'capture:' names no source (capture, or capture:NAME)");
    } else {
        kind = source_kind::generator;
        parse_generator(text);
    }
}

void input_open() {
    if (opened) return;
    if (kind == source_kind::file) file_open(file_path.c_str());
    if (kind == source_kind::capture)
        capture_open(capture_source.empty() ? nullptr : capture_source.c_str());
    opened = true;
}

bool input_is_open() { return opened; }

void input_close() {
    if (!opened) return;
    if (kind == source_kind::file) file_close();
    if (kind == source_kind::capture) capture_close();
    opened = false;
}

void input_begin(double rate) {
    input_open(); // a child opens its input only when it runs the processor itself
    if (kind == source_kind::capture) capture_begin(rate);
}

bool input_known_ahead() { return kind != source_kind::capture; }

bool input_ready(bool fast) { return kind != source_kind::capture || capture_ready(fast); }

void input_read(double rate, double t, float* out, int n) {
    switch (kind) {
    case source_kind::generator: generate(rate, t, out, n); break;
    case source_kind::file: file_read(rate, t, out, n); break;
    case source_kind::capture: capture_read(out, n); break;
    }
}

void input_note_late() {
    if (kind == source_kind::capture) capture_note_late();
}

void input_report() {
    if (kind == source_kind::capture && opened) capture_report();
}
