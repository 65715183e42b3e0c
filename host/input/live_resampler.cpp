// The live stream's resampler (live_resampler.h).
//
// The filter is designed once per process, in units of the narrower rate's sample periods:
// a Kaiser-windowed low pass, made minimum phase by folding its real cepstrum (the same
// magnitude, all of its energy as early as a causal filter allows), then sampled four times
// finer by band-limited interpolation. Each output sample sums the input frames before its
// own position, each weighted by the filter at its distance: any ratio of rates, the rates as
// exact as the board's, no look ahead.
//
// For a pair of rates the filter is laid out once more, as rows of weights for whole frames
// at a number of phases between two frames (as fine as the table); a sample's weights are
// then the cubic blend of the four rows nearest its phase, and its sum runs over memory in
// order, frames and weights alike.
//
// The filter's cost follows the input's rate (its span is in periods of the narrower rate), so
// a stream faster than 96 kHz is first halved, each time by a gentler filter that keeps only
// what the board's band needs, as long as its rate is four times the board's.
#include "input/live_resampler.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fftw3.h>
#include <mutex>
#include <vector>

namespace {
constexpr double stop_attenuation = 150.0;
// The edges, as fractions of the narrower Nyquist rate: flat to the first, 150 dB down from
// the second on. A halving keeps the lower half of its output's band, and stops only what
// would fold into it.
struct filter_edges {
    double pass, stop;
};
constexpr filter_edges board_edges = {0.913, 1.0};
constexpr filter_edges halving_edges = {0.5, 1.5};
constexpr double halve_above = 96000.0; // Hz
constexpr int design_points = 64;      // per period, where the cepstrum is folded
constexpr int cepstrum_factor = 32;    // its transform this many times the filter's length
constexpr int table_points = 256;      // per period, in the table the resampler reads
constexpr int table_factor = table_points / design_points;
constexpr size_t chunk_frames = 4096;  // input taken at a time

struct filter_design {
    std::vector<double> impulse;     // design_points per period, unit area
    std::vector<double> table;       // table_points per period, as a density (area one)
    double span = 0.0;               // periods
};

// The weights of four points (at -1, 0, 1, 2) for a value at t in [0, 1): cubic Lagrange.
void cubic_weights(double t, double w[4]) {
    w[0] = -t * (t - 1.0) * (t - 2.0) / 6.0;
    w[1] = (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0;
    w[2] = -(t + 1.0) * t * (t - 2.0) / 2.0;
    w[3] = (t + 1.0) * t * (t - 1.0) / 6.0;
}

double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
        term *= x * x / (4.0 * k * k);
        sum += term;
    }
    return sum;
}

// The linear-phase low pass, its delay in the middle of its span.
std::vector<double> linear_phase(filter_edges edges, double& span) {
    double pass = edges.pass * 0.5, stop = edges.stop * 0.5; // cycles per period
    double cutoff = (pass + stop) / 2.0, width = stop - pass;
    double beta = 0.1102 * (stop_attenuation - 8.7);
    span = (stop_attenuation - 7.95) / (14.36 * width);
    size_t n = size_t(span * design_points) | 1;
    std::vector<double> h(n);
    double middle = double(n - 1) / 2.0;
    for (size_t i = 0; i < n; ++i) {
        double t = (double(i) - middle) / design_points;
        double x = 2.0 * cutoff * t;
        double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        double r = (double(i) - middle) / middle;
        h[i] = 2.0 * cutoff * sinc * bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) /
               bessel_i0(beta) / design_points;
    }
    return h;
}

// The minimum-phase filter of the same magnitude (the real cepstrum, folded onto its causal
// half); the magnitude's zeros are held at a floor far below the stop band.
std::vector<double> minimum_phase(const std::vector<double>& h) {
    size_t size = 1;
    while (size < cepstrum_factor * h.size()) size <<= 1;
    fftw_complex* a = fftw_alloc_complex(size);
    fftw_complex* b = fftw_alloc_complex(size);
    fftw_plan forward = fftw_plan_dft_1d(int(size), a, b, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_plan backward = fftw_plan_dft_1d(int(size), b, a, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (size_t i = 0; i < size; ++i) {
        a[i][0] = i < h.size() ? h[i] : 0.0;
        a[i][1] = 0.0;
    }
    fftw_execute(forward);
    double floor = std::pow(10.0, -(stop_attenuation + 40.0) / 20.0);
    for (size_t i = 0; i < size; ++i) {
        b[i][0] = std::log(std::max(std::hypot(b[i][0], b[i][1]), floor));
        b[i][1] = 0.0;
    }
    fftw_execute(backward);
    for (size_t i = 0; i < size; ++i) {
        double fold = i == 0 || i == size / 2 ? 1.0 : i < size / 2 ? 2.0 : 0.0;
        a[i][0] *= fold / double(size);
        a[i][1] = 0.0;
    }
    fftw_execute(forward);
    for (size_t i = 0; i < size; ++i) {
        std::complex<double> z = std::exp(std::complex<double>(b[i][0], b[i][1]));
        b[i][0] = z.real();
        b[i][1] = z.imag();
    }
    fftw_execute(backward);
    std::vector<double> m(h.size());
    for (size_t i = 0; i < m.size(); ++i) m[i] = a[i][0] / double(size);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
    fftw_free(a);
    fftw_free(b);
    return m;
}

// The filter table_factor times finer (its spectrum padded with zeros), as a density in
// periods: values of the filter itself, whose area is one.
std::vector<double> finer(const std::vector<double>& m) {
    size_t size = 1;
    while (size < 2 * m.size()) size <<= 1;
    size_t fine = size * table_factor;
    double* x = fftw_alloc_real(fine);
    fftw_complex* s = fftw_alloc_complex(fine / 2 + 1);
    fftw_plan forward = fftw_plan_dft_r2c_1d(int(size), x, s, FFTW_ESTIMATE);
    fftw_plan backward = fftw_plan_dft_c2r_1d(int(fine), s, x, FFTW_ESTIMATE);
    for (size_t i = 0; i < size; ++i) x[i] = i < m.size() ? m[i] : 0.0;
    fftw_execute(forward);
    s[size / 2][0] *= 0.5; // the Nyquist bin, split between its two places
    s[size / 2][1] *= 0.5;
    for (size_t i = size / 2 + 1; i <= fine / 2; ++i) s[i][0] = s[i][1] = 0.0;
    fftw_execute(backward);
    std::vector<double> t(m.size() * table_factor);
    for (size_t i = 0; i < t.size(); ++i) t[i] = x[i] / double(size) * design_points;
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
    fftw_free(x);
    fftw_free(s);
    return t;
}

// 0: the filter to the board's rate; 1: a halving.
const filter_design& design(int which) {
    static filter_design* made[2] = {};
    static std::once_flag once[2];
    std::call_once(once[which], [which] {
        // FFTW's planner serves one thread at a time, and two readers may design at once.
        static std::mutex planner;
        std::lock_guard<std::mutex> hold(planner);
        auto* d = new filter_design; // kept to the exit: readers may outlive main
        std::vector<double> h = linear_phase(which ? halving_edges : board_edges, d->span);
        d->impulse = minimum_phase(h);
        d->table = finer(d->impulse);
        made[which] = d;
    });
    return *made[which];
}

// The filter at u periods: nothing before time 0 or after its span.
double filter_at(const filter_design& d, double u) {
    if (u < 0.0) return 0.0;
    double x = u * table_points;
    double whole = std::floor(x);
    ptrdiff_t j = ptrdiff_t(whole);
    double w[4];
    cubic_weights(x - whole, w);
    double sum = 0.0;
    for (int m = 0; m < 4; ++m) {
        ptrdiff_t i = j - 1 + m;
        if (i >= 0 && size_t(i) < d.table.size()) sum += w[m] * d.table[size_t(i)];
    }
    return sum;
}

// The filter's response at a frequency (a fraction of the Nyquist rate), and that of n h[n],
// whose ratio to it gives the group delay.
struct filter_response {
    std::complex<double> plain, weighted;
};
filter_response response(double fraction) {
    const filter_design& d = design(0);
    double w = M_PI * fraction / design_points;
    std::complex<double> turn = std::polar(1.0, -w), at = 1.0;
    filter_response r{0.0, 0.0};
    for (size_t n = 0; n < d.impulse.size(); ++n) {
        r.plain += d.impulse[n] * at;
        r.weighted += double(n) * d.impulse[n] * at;
        at *= turn;
    }
    return r;
}

void start_stage(resampler_stage& r, int which, double in_rate, double out_rate, double first) {
    const filter_design& d = design(which);
    r.design = which;
    r.in_rate = in_rate;
    r.out_rate = out_rate;
    r.step = in_rate / out_rate;
    r.scale = std::min(in_rate, out_rate) / in_rate;
    r.taps = size_t(std::ceil(d.span / r.scale)) + 1;
    r.phases = std::max<size_t>(1, size_t(std::ceil(table_points * r.scale)));
    // Row p + 1 (p from -1 to phases + 1): the weights of the frames 0, 1, ... taps - 1 before
    // a sample that stands p / phases of a frame after the newest, oldest frame first, as the
    // frames lie in the history. Each weight is the filter's density times its periods per
    // frame, so that a steady input comes through at its own level.
    r.weights.assign((r.phases + 3) * r.taps, 0.0);
    for (size_t row = 0; row < r.phases + 3; ++row) {
        double phase = (double(row) - 1.0) / double(r.phases);
        double* w = &r.weights[row * r.taps];
        for (size_t i = 0; i < r.taps; ++i)
            w[r.taps - 1 - i] = filter_at(d, (phase + double(i)) * r.scale) * r.scale;
    }
    size_t size = 1;
    while (size < r.taps + chunk_frames) size <<= 1;
    r.history.assign(2 * size, 0.0); // each frame twice, so that any run of taps lies in order
    r.fed = 0;
    r.made = 0;
    r.first = first;
}

void stage_take(resampler_stage& r, const float* in, size_t n, std::vector<float>& out) {
    const size_t size = r.history.size() / 2, mask = size - 1;
    while (n > 0) {
        size_t count = std::min(n, chunk_frames);
        for (size_t i = 0; i < count; ++i) {
            size_t at = (r.fed + i) & mask;
            r.history[at] = r.history[at + size] = double(in[i]);
        }
        r.fed += count;
        in += count;
        n -= count;
        for (;;) {
            double at = r.first + double(r.made) * r.step;
            double newest = std::floor(at);
            if (newest >= double(r.fed)) break;
            // The taps frames up to the newest one; those before the stream's first are the
            // history's silence.
            uint64_t k = uint64_t(std::max(newest, 0.0));
            const double* frames = &r.history[(k + size + 1 - r.taps) & mask];
            double q = (at - double(k)) * double(r.phases);
            double whole = std::floor(q);
            const double* row = &r.weights[size_t(whole) * r.taps]; // the row for phase - 1
            const double *w0 = row, *w1 = row + r.taps, *w2 = w1 + r.taps, *w3 = w2 + r.taps;
            if (q == whole) {
                // On a row (a halving's every sample): its weights alone.
                double sum = 0.0;
                for (size_t i = 0; i < r.taps; ++i) sum += frames[i] * w1[i];
                out.push_back(float(sum));
                ++r.made;
                continue;
            }
            double blend[4];
            cubic_weights(q - whole, blend);
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (size_t i = 0; i < r.taps; ++i) {
                double x = frames[i];
                s0 += x * w0[i];
                s1 += x * w1[i];
                s2 += x * w2[i];
                s3 += x * w3[i];
            }
            out.push_back(float(blend[0] * s0 + blend[1] * s1 + blend[2] * s2 + blend[3] * s3));
            ++r.made;
        }
    }
}
} // namespace

void live_resampler_prepare() { design(0); }

void live_resampler_start(live_resampler& r, double in_rate, double out_rate) {
    r.stages.clear();
    r.taps = 0;
    r.made = 0;
    // Halvings: frame m of each stands at its input's frame 2 m, made once that is in.
    double rate = in_rate, frames_per = 1.0;
    while (rate > halve_above && rate >= 4.0 * out_rate) {
        r.stages.emplace_back();
        start_stage(r.stages.back(), 1, rate, rate / 2.0, 0.0);
        r.taps += size_t(frames_per) * r.stages.back().taps;
        rate /= 2.0;
        frames_per *= 2.0;
    }
    r.stages.emplace_back();
    start_stage(r.stages.back(), 0, rate, out_rate, 0.0);
    r.taps += size_t(frames_per) * r.stages.back().taps;
}

void live_resampler_place(live_resampler& r, double first) {
    // The last stage's frames are the input's, halved once per stage before it.
    r.stages.back().first = std::ldexp(first, -int(r.stages.size() - 1));
}

void live_resampler_take(live_resampler& r, const float* in, size_t n, std::vector<float>& out) {
    size_t before = out.size();
    for (size_t i = 0; i + 1 < r.stages.size(); ++i) {
        std::vector<float>& halved = r.stages[i].out;
        halved.clear();
        stage_take(r.stages[i], in, n, halved);
        in = halved.data();
        n = halved.size();
    }
    stage_take(r.stages.back(), in, n, out);
    r.made += out.size() - before;
}

double live_resampler_gain(double fraction) { return std::abs(response(fraction).plain); }

double live_resampler_group_delay(double fraction) {
    // The derivative of the phase.
    filter_response r = response(fraction);
    return (r.weighted / r.plain).real() / design_points;
}

// How far the resampler's output lags its input, found by feeding silence in fragments: a
// board sample is made with the device's frame at its own time, so at most a board sample
// period and a frame.
namespace {
int64_t measure_lookahead(double in_rate, size_t fragment, double rate) {
    live_resampler r;
    live_resampler_start(r, in_rate, rate);
    std::vector<float> in(fragment, 0.0f), out;
    double fed = 0.0, most = 0.0;
    for (int k = 0; k < 100000 && (r.made < 64 || fed < 0.5); ++k) {
        live_resampler_take(r, in.data(), in.size(), out);
        fed += double(fragment) / in_rate;
        most = std::max(most, fed - double(r.made) / rate);
        out.clear();
    }
    return int64_t(std::ceil(most * 1e9));
}

} // namespace

// The same, kept for the rates seen (a rate started again starts sooner).
int64_t live_resampler_lookahead(double in_rate, size_t fragment, double rate) {
    struct known {
        double in_rate, rate;
        size_t fragment;
        int64_t lookahead;
    };
    // Never destroyed: a reader left to finish on its own may still start a rate at the exit.
    static std::mutex& lock = *new std::mutex;
    static std::vector<known>& seen = *new std::vector<known>;
    std::lock_guard<std::mutex> hold(lock);
    for (const known& k : seen)
        if (k.in_rate == in_rate && k.rate == rate && k.fragment == fragment) return k.lookahead;
    int64_t lookahead = measure_lookahead(in_rate, fragment, rate);
    if (seen.size() > 64) seen.clear();
    seen.push_back({in_rate, rate, fragment, lookahead});
    return lookahead;
}
