// The board's processor arithmetic: the check of a program image and the transform of one
// block, with no clock and no input, so that a test gives it samples and reads the words.
#include "board/board_state.h"

#include <cmath>
#include <fftw3.h>

namespace {
constexpr int fft_length = image_fft_length;

// The transform, planned once per process, with FFTW_ESTIMATE: the same plan on every run, so
// the same input gives the same words every time (FFTW_MEASURE picks among plans by timing
// them, and their roundings differ in the last bit). The input is filled only after planning,
// as a measuring planner would overwrite it.
float* fft_in = nullptr;
fftwf_complex* fft_out = nullptr;
fftwf_plan fft_plan = nullptr;

void plan_transform() {
    if (fft_plan) return;
    fft_in = fftwf_alloc_real(fft_length);
    fft_out = fftwf_alloc_complex(fft_length / 2 + 1);
    fft_plan = fftwf_plan_dft_r2c_1d(fft_length, fft_in, fft_out, FFTW_ESTIMATE);
}
} // namespace

bool transform_check_program(const uint8_t* window, board_program& program) {
    program.valid = false;
    uint16_t words[image_words];
    for (uint32_t k = 0; k < image_words; ++k)
        words[k] = uint16_t(window[2 * k] | (window[2 * k + 1] << 8));
    uint16_t table = words[image_table_word];
    bool table_fits = table >= image_header_words && table + fft_length <= image_words &&
                      (table + fft_length <= image_result_word ||
                       table >= image_result_word + image_result_words);
    if (words[image_signature_word] != image_signature_0 ||
        words[image_signature_word + 1] != image_signature_1 ||
        words[image_version_word] != image_version || words[image_length_word] != fft_length ||
        words[image_window_kind_word] > window_blackman || words[image_scale_word] == 0 ||
        words[image_scale_word] > 0x7FFF || !table_fits || image_sum(words) != 0)
        return false;
    double sum = 0.0;
    for (int n = 0; n < fft_length; ++n) {
        program.table[n] = float(int16_t(words[table + n])) / 32768.0f;
        sum += program.table[n];
    }
    if (!(sum > 0.0)) return false;
    // A sine of amplitude A centred on a line gives |X| = A x sum / 2: that is scale x A.
    program.gain = 2.0 * words[image_scale_word] / sum;
    program.valid = true;
    return true;
}

void transform_block(const board_program& program, const float* samples, uint16_t* words) {
    plan_transform();
    // The converter clips at full scale; a sample that is no number (a float audio file may
    // hold one) converts as 0 instead of spoiling the whole block.
    for (int n = 0; n < fft_length; ++n) {
        float x = samples[n];
        x = x > 1.0f ? 1.0f : x >= -1.0f ? x : x < -1.0f ? -1.0f : 0.0f;
        fft_in[n] = x * program.table[n];
    }
    fftwf_execute(fft_plan);
    float gain = float(program.gain);
    for (int k = 0; k < image_result_words; ++k) {
        float re = fft_out[k][0], im = fft_out[k][1];
        float magnitude = std::sqrt(re * re + im * im) * gain;
        words[k] = uint16_t(magnitude < 32766.5f ? magnitude + 0.5f : 32767.0f);
    }
}
