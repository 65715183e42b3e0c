// The generators: tones, noise and sweeps, summed with '+'.
//   tone:FREQ[:AMPL]  noise[:AMPL]  sweep:FROM:TO:SECONDS[:AMPL]
#include "input/input.h"
#include "input/input_forms.h"
#include "machine.h"
#include "setting_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
constexpr const char* input_variable = "DSPBOARD_INPUT";

enum class term_kind { tone, noise, sweep };
struct term {
    term_kind kind;
    double from, to, seconds, amplitude;
};

std::vector<term> terms;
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
    machine_setting_error(input_variable, "'%s' is not an input; expected %s", text.c_str(),
                          input_forms_in_short(" or ", true).c_str());
}

void parse_generator(const std::string& text) {
    // Terms are joined by '+'; a '+' inside a number's exponent (1e+3) is not a join.
    size_t at = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        size_t next = text.find_first_not_of(" \t", i + 1);
        bool join = i < text.size() && text[i] == '+' && next != std::string::npos &&
                    std::isalpha(static_cast<unsigned char>(text[next]));
        if (i == text.size() || join) {
            terms.push_back(parse_term(setting_trim(text.substr(at, i - at))));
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

void generator_configure(const char* text) {
    terms.clear();
    noise_state = 0x9E3779B97F4A7C15ull;
    parse_generator(text);
}

void nothing() {}
void begins(double, int64_t) {}
bool always(bool) { return true; }
bool known() { return true; }
} // namespace

const board_input_source generator_input = {
    .configure = generator_configure,
    .open = nothing,
    .close = nothing,
    .begin = begins,
    .ready = always,
    .known_ahead = known,
    .read = generate,
    .note_late = nothing,
    .report = nothing,
};
