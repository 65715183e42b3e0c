// The live stream's resampler (live_resampler.h).
//
// The filter is designed once per process, in units of the narrower rate's sample periods:
// a Kaiser-windowed low pass, made minimum phase by folding its real cepstrum (the same
// magnitude, all of its energy as early as a causal filter allows), then sampled four times
// finer by band-limited interpolation into a table of cubic pieces. Each output sample sums
// the input frames before its own position, each weighted by the filter at its distance:
// any ratio of rates, the rates as exact as the board's, no look ahead.
#include "host/input/live_resampler.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fftw3.h>
#include <mutex>

namespace {
constexpr double pass_edge = 0.913;    // of the narrower Nyquist rate: flat to here
constexpr double stop_edge = 1.0;      // and 150 dB down from here on
constexpr double stop_attenuation = 150.0;
constexpr int design_points = 64;      // per period, where the cepstrum is folded
constexpr int cepstrum_factor = 32;    // its transform this many times the filter's length
constexpr int table_points = 256;      // per period, in the table the resampler reads
constexpr int table_factor = table_points / design_points;
constexpr size_t chunk_frames = 4096;  // input taken at a time

struct filter_design {
    std::vector<double> impulse;     // design_points per period, unit area
    std::vector<double> pieces;      // 4 cubic coefficients per table point
    size_t table_length = 0;         // table points
    double span = 0.0;               // periods
};

double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
        term *= x * x / (4.0 * k * k);
        sum += term;
    }
    return sum;
}

// The linear-phase low pass, its delay in the middle of its span.
std::vector<double> linear_phase(double& span) {
    double pass = pass_edge * 0.5, stop = stop_edge * 0.5; // cycles per period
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

const filter_design& design() {
    static filter_design* made = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        auto* d = new filter_design; // kept to the exit: readers may outlive main
        std::vector<double> h = linear_phase(d->span);
        d->impulse = minimum_phase(h);
        std::vector<double> t = finer(d->impulse);
        d->table_length = t.size();
        // Cubic pieces through each point's neighbours; nothing before time 0.
        auto at = [&](ptrdiff_t i) { return i < 0 || size_t(i) >= t.size() ? 0.0 : t[size_t(i)]; };
        d->pieces.resize(4 * t.size());
        for (size_t i = 0; i < t.size(); ++i) {
            ptrdiff_t j = ptrdiff_t(i);
            double p = at(j - 1), q = at(j), r = at(j + 1), s = at(j + 2);
            double* c = &d->pieces[4 * i];
            c[0] = q;
            c[1] = -p / 3.0 - q / 2.0 + r - s / 6.0;
            c[2] = p / 2.0 - q + r / 2.0;
            c[3] = -p / 6.0 + q / 2.0 - r / 2.0 + s / 6.0;
        }
        made = d;
    });
    return *made;
}

std::complex<double> response(double fraction) {
    const filter_design& d = design();
    double w = M_PI * fraction / design_points;
    std::complex<double> sum = 0.0, turn = std::polar(1.0, -w), at = 1.0;
    for (double v : d.impulse) {
        sum += v * at;
        at *= turn;
    }
    return sum;
}
} // namespace

void live_resampler_start(live_resampler& r, double in_rate, double out_rate, double first) {
    const filter_design& d = design();
    r.in_rate = in_rate;
    r.out_rate = out_rate;
    r.step = in_rate / out_rate;
    r.scale = std::min(in_rate, out_rate) / in_rate;
    r.table_step = r.scale * table_points;
    r.taps = size_t(std::ceil(d.span / r.scale)) + 1;
    size_t size = 1;
    while (size < r.taps + chunk_frames) size <<= 1;
    r.history.assign(size, 0.0);
    r.fed = 0;
    r.made = 0;
    r.first = first;
}

void live_resampler_take(live_resampler& r, const float* in, size_t n, std::vector<float>& out) {
    const filter_design& d = design();
    const uint64_t mask = r.history.size() - 1;
    const double* pieces = d.pieces.data();
    const double limit = double(d.table_length);
    while (n > 0) {
        size_t count = std::min(n, chunk_frames);
        for (size_t i = 0; i < count; ++i) r.history[(r.fed + i) & mask] = double(in[i]);
        r.fed += count;
        in += count;
        n -= count;
        for (;;) {
            double at = r.first + double(r.made) * r.step;
            double newest = std::floor(at);
            if (newest >= double(r.fed)) break;
            // The frames from the newest one back, each at its distance from the sample's
            // place; those before the stream's first are silence.
            uint64_t k = uint64_t(std::max(newest, 0.0));
            double u = (at - double(k)) * r.table_step;
            size_t taps = std::min<uint64_t>(r.taps, k + 1);
            double sum = 0.0;
            for (size_t i = 0; i < taps && u < limit; ++i, u += r.table_step) {
                size_t j = size_t(u);
                double t = u - double(j);
                const double* c = pieces + 4 * j;
                sum += (((c[3] * t + c[2]) * t + c[1]) * t + c[0]) * r.history[(k - i) & mask];
            }
            out.push_back(float(sum * r.scale));
            ++r.made;
        }
    }
}

double live_resampler_gain(double fraction) { return std::abs(response(fraction)); }

double live_resampler_group_delay(double fraction) {
    // The derivative of the phase, from the response and that of n * h[n].
    const filter_design& d = design();
    double w = M_PI * fraction / design_points;
    std::complex<double> sum = 0.0, weighted = 0.0, turn = std::polar(1.0, -w), at = 1.0;
    for (size_t n = 0; n < d.impulse.size(); ++n) {
        sum += d.impulse[n] * at;
        weighted += double(n) * d.impulse[n] * at;
        at *= turn;
    }
    return (weighted / sum).real() / design_points;
}
