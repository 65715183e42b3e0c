// The live stream's resampler: what the board sees of a tone is what a flat linear-phase
// resampler gives it, nothing above the board's Nyquist rate comes through, and no sample is
// held back.
#include "board/board_state.h"
#include "board_support.h"
#include "host/input/live_resampler.h"
#include "program_run.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
struct rates {
    double in, out;
};
// A server's 48000 Hz to the dialogues' lowest, a middle and the highest board rate; a
// 44.1 kHz device; raw streams slower than the board and fast enough to be halved first.
const rates rate_cases[] = {{48000, 6250000.0 / 39062}, {48000, 5000},
                            {48000, 6250000.0 / 156},   {44100, 6250000.0 / 156},
                            {8000, 6250000.0 / 156},    {192000, 6250000.0 / 156},
                            {384000, 6250000.0 / 39062}};

std::string named(const rates& r) {
    return std::to_string(int(r.in)) + " Hz to " + std::to_string(r.out) + " Hz";
}

std::vector<float> tone(double rate, double hz, double seconds, double amplitude) {
    std::vector<float> x(size_t(rate * seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / rate));
    return x;
}

// Through the resampler as the live stream feeds it: fragments of 4 ms.
std::vector<float> resampled(const rates& r, const std::vector<float>& x) {
    live_resampler s;
    live_resampler_start(s, r.in, r.out);
    std::vector<float> y;
    size_t fragment = size_t(r.in * 0.004);
    for (size_t i = 0; i < x.size(); i += fragment)
        live_resampler_take(s, x.data() + i, std::min(fragment, x.size() - i), y);
    return y;
}

double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 300 && term > 1e-18 * sum; ++k) sum += (term *= x * x / (4.0 * k * k));
    return sum;
}

// One frequency in y from `from` on, against an amplitude of 1, through a Kaiser window
// whose side lobes lie below 190 dB: its amplitude and phase.
std::complex<double> measured(const std::vector<float>& y, size_t from, double rate, double hz) {
    size_t n = y.size() - from;
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double r = 2.0 * double(i) / double(n - 1) - 1.0;
        double w = bessel_i0(20.0 * std::sqrt(1.0 - r * r));
        sum += w * double(y[from + i]) * std::polar(1.0, -2.0 * M_PI * hz * double(i) / rate);
        weights += w;
    }
    return 2.0 * sum / weights;
}

double level_db(const std::vector<float>& y, double rate, double hz) {
    return 20.0 * std::log10(std::abs(measured(y, y.size() / 2, rate, hz)));
}

board_program fft_program() {
    std::vector<uint8_t> window = window_bytes(read_image(generated_image("fft512.hex")));
    board_program program{};
    transform_check_program(window.data(), program);
    return program;
}
} // namespace

// A steady tone low, in the middle and at the top of the pass band: the board's words on its
// line and two neighbours each side are within one of those of the same tone sampled at the
// board's own rate, which is what a flat linear-phase resampler gives.
TEST(LiveResampler, ATonesLinesAreThoseOfTheToneAtTheBoardsRate) {
    board_program program = fft_program();
    ASSERT_TRUE(program.valid);
    for (const rates& r : rate_cases) {
        double nyquist = std::min(r.in, r.out) / 2.0;
        for (double fraction : {0.13, 0.5, 0.9}) {
            SCOPED_TRACE(named(r) + ", a tone at " + std::to_string(fraction) + " N");
            double hz = fraction * nyquist, seconds = std::max(0.5, 1100.0 / r.out);
            std::vector<float> ours = resampled(r, tone(r.in, hz, seconds, 0.5));
            // A block from the steady middle, and the same tone in the same phase there (so
            // that a line near 0 meets its mirror image alike in both).
            size_t at = ours.size() / 2;
            ASSERT_GE(ours.size(), at + image_fft_length);
            double phase = std::arg(measured(ours, at, r.out, hz));
            std::vector<float> direct(image_fft_length);
            for (int n = 0; n < image_fft_length; ++n)
                direct[size_t(n)] = float(0.5 * std::cos(2.0 * M_PI * hz * n / r.out + phase));
            uint16_t a[image_result_words], b[image_result_words];
            transform_block(program, ours.data() + at, a);
            transform_block(program, direct.data(), b);
            int line = int(std::max_element(b, b + image_result_words) - b);
            for (int k = std::max(line - 2, 0); k <= std::min(line + 2, image_result_words - 1); ++k)
                EXPECT_NEAR(a[k], b[k], 1) << "line " << k;
        }
    }
}

// A tone just above the board's Nyquist rate and one further up leave no alias stronger
// than 146 dB below them, and a slower stream's tone no image above its own Nyquist rate.
TEST(LiveResampler, NoAliasAndNoImageComesThrough) {
    for (const rates& r : rate_cases) {
        double nyquist = std::min(r.in, r.out) / 2.0;
        for (double fraction : {1.05, 1.2}) {
            SCOPED_TRACE(named(r) + ", a tone at " + std::to_string(fraction) + " N");
            double hz = fraction * nyquist;
            double seconds = std::max(0.5, 1200.0 / r.out);
            if (r.in < r.out) {
                // Upward, the tone is in the input's pass band, its image above it.
                hz = (fraction > 1.1 ? 0.8 : 0.9) * nyquist;
                std::vector<float> y = resampled(r, tone(r.in, hz, seconds, 1.0));
                EXPECT_NEAR(level_db(y, r.out, hz), 0.0, 0.001);
                EXPECT_LT(level_db(y, r.out, r.in - hz), -146.0);
            } else {
                std::vector<float> y = resampled(r, tone(r.in, hz, seconds, 1.0));
                EXPECT_LT(level_db(y, r.out, r.out - hz), -146.0);
            }
        }
    }
}

// Every board sample is made as soon as the device's frame at its time is in, whatever the
// fragments; and what it carries of a step comes within a few board sample periods.
TEST(LiveResampler, NothingIsHeldBackAndAStepComesWithinAFewPeriods) {
    for (const rates& r : rate_cases) {
        SCOPED_TRACE(named(r));
        live_resampler s;
        live_resampler_start(s, r.in, r.out);
        std::vector<float> y;
        std::vector<float> frames(4801, 0.0f);
        size_t step_at = size_t(r.in * 0.5), fed = 0;
        size_t sizes[] = {1, 7, 192, 4801, 333};
        for (int k = 0; fed < size_t(r.in * 1.5); ++k) {
            size_t n = sizes[k % 5];
            for (size_t i = 0; i < n; ++i) frames[i] = fed + i >= step_at ? 1.0f : 0.0f;
            live_resampler_take(s, frames.data(), n, y);
            fed += n;
            ASSERT_EQ(y.size(), s.made);
            // Made: every sample that stands before the next frame to come, and none later
            // (a halved stream's frame stands for two of the input's).
            double next_frame = double(fed) / r.in;
            double frame = 1.0 / std::min(r.in, 96000.0);
            ASSERT_LT(double(s.made - 1) / r.out, next_frame + frame + 1e-9);
            ASSERT_GE(double(s.made) / r.out, next_frame - 1e-9);
        }
        double step_time = double(step_at) / r.in;
        size_t half = 0;
        while (half < y.size() && y[half] < 0.5f) ++half;
        ASSERT_LT(half, y.size());
        double periods = (double(half) / r.out - step_time) * std::min(r.in, r.out);
        EXPECT_GT(periods, 0.0);
        EXPECT_LT(periods, 6.0);
        EXPECT_NEAR(y.back(), 1.0f, 1e-4f);
    }
    // Its group delay: a few periods over the lower half of the band, more toward its edge.
    EXPECT_LT(live_resampler_group_delay(0.05), 5.0);
    EXPECT_LT(live_resampler_group_delay(0.5), 6.0);
    EXPECT_NEAR(live_resampler_gain(0.9), 1.0, 1e-5);
}
