// The board's processor. It runs only a valid program image (board/program_image.h); after a
// start strobe it takes 512 samples at counter 0's rate, multiplies them by the image's Q15
// window table, transforms them and leaves 256 magnitude words in the result block, and only
// then lets the status read 58h.
//
// The work is done lazily: an acquisition is finished when someone looks (a status read, a
// stop strobe, a window read), in realtime pace only once its 512 sample periods have passed.
#include "board/board_state.h"
#include "board/input.h"
#include "board/program_image.h"

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <time.h>

namespace {
constexpr int fft_length = image_fft_length;
constexpr int64_t capture_grace_ns = 1000000000; // longest wait for late live samples
constexpr int64_t capture_late_ns = 10000000;     // a live block this late is counted

// The transform, planned once per process, with FFTW_ESTIMATE: the same plan on every run, so
// the same input gives the same words every time (FFTW_MEASURE picks among plans by timing
// them, and their roundings differ in the last bit). The input is filled only after planning,
// as a measuring planner would overwrite it.
float* fft_in = nullptr;
fftwf_complex* fft_out = nullptr;
fftwf_plan fft_plan = nullptr;

// The checked program: valid or not, for the window as it stood at window_generation.
struct program_check {
    const board_shared* board;
    uint32_t generation;
    bool known;
    bool valid;
    float table[fft_length]; // window coefficients
    double gain;             // magnitude to word
} program{};

// The acquisition this process has told its input about (by its start time).
int64_t input_begun_ns = -1;
// The acquisition found due with its live samples not yet in (by its start time).
int64_t waited_start_ns = -1;

void begin_input() {
    input_begin(board->rate);
    input_begun_ns = board->start_ns;
}

uint16_t window_word(uint32_t k) {
    return uint16_t(board->window[2 * k] | (board->window[2 * k + 1] << 8));
}

bool check_program() {
    if (program.known && program.board == board && program.generation == board->window_generation)
        return program.valid;
    program.board = board;
    program.generation = board->window_generation;
    program.known = true;
    program.valid = false;
    uint16_t words[image_words];
    for (uint32_t k = 0; k < image_words; ++k) words[k] = window_word(k);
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

void plan_transform() {
    if (fft_plan) return;
    fft_in = fftwf_alloc_real(fft_length);
    fft_out = fftwf_alloc_complex(fft_length / 2 + 1);
    fft_plan = fftwf_plan_dft_r2c_1d(fft_length, fft_in, fft_out, FFTW_ESTIMATE);
}

// The block of the acquisition in hand: its 256 words, worked out from its samples.
void compute_block(uint16_t* words) {
    plan_transform();
    float samples[fft_length];
    double t = board->pace_fast ? board->fast_time
                                : double(board->start_ns - board->origin_ns) / 1e9;
    input_read(board->rate, t, samples, fft_length);
    if (board->pace_fast) board->fast_time += fft_length / board->rate;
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

// In realtime pace a block whose samples are known ahead is worked out at the start strobe
// and only shown at its due time, so that the transform's time does not lie between the due
// time and the status read that the PC is polling with.
uint16_t staged_words[image_result_words];
int64_t staged_start_ns = -1; // the acquisition the staged words belong to

void stage_block() {
    compute_block(staged_words);
    staged_start_ns = board->start_ns;
}

void acquire() {
    uint16_t fresh[image_result_words];
    const uint16_t* words = staged_words;
    if (staged_start_ns != board->start_ns) {
        compute_block(fresh);
        words = fresh;
    }
    staged_start_ns = -1;
    uint8_t* block = board->window + 2 * image_result_word;
    for (int k = 0; k < image_result_words; ++k) {
        block[2 * k] = uint8_t(words[k] & 0xFF);
        block[2 * k + 1] = uint8_t(words[k] >> 8);
    }
    ++board->acquisitions;
}
} // namespace

bool processor_program_valid() { return board && check_program(); }

void processor_start() {
    board->ready = 0;
    board->running = 0;
    if (!check_program()) return; // halted: no program, or a corrupt one
    board->running = 1;
    board->start_ns = monotonic_ns();
    board->rate = timer_sample_rate();
    // Without a loaded counter 0 there is no sample clock, and the block never completes.
    board->due_ns = board->rate > 0.0
                        ? board->start_ns + int64_t(fft_length / board->rate * 1e9)
                        : INT64_MAX;
    // A child (the loader) that starts the board leaves the input to whoever looks for the
    // block: it would open a sound file or a capture stream only to close it again.
    if (board->rate > 0.0 && !board_is_child) {
        begin_input();
        if (!board->pace_fast && input_known_ahead()) stage_block();
    }
}

void processor_catch_up() {
    if (!board->running || board->ready || board->rate <= 0.0) return;
    if (input_begun_ns != board->start_ns) begin_input();
    int64_t now = board->pace_fast ? 0 : monotonic_ns();
    if (!board->pace_fast && now < board->due_ns) return;
    if (!input_ready(board->pace_fast)) {
        // Live samples are late. The wait is bounded: a stalled source gives what it has.
        if (board->pace_fast) now = monotonic_ns();
        waited_start_ns = board->start_ns;
        if (now < std::max(board->due_ns, board->start_ns) + capture_grace_ns) return;
    }
    if (waited_start_ns == board->start_ns && !board->pace_fast &&
        now - board->due_ns > capture_late_ns)
        input_note_late();
    acquire();
    board->ready = 1;
    board->running = 0; // the processor idles until the next start strobe
}

void processor_stop() {
    processor_catch_up(); // a block whose samples are all in is finished, and kept
    board->running = 0;
}

namespace {
// The host's timers wake late (0.1 to 0.3 ms on a virtual machine: one or two percent of a
// 40 kHz block, lost on every pass). A sleep toward the due time therefore aims early by the
// lateness seen so far and a margin for its spread, and what is left after waking, a few tens
// of microseconds, is polled.
constexpr int64_t lateness_limit_ns = 400000;
constexpr int64_t lateness_margin_ns = 60000;
int64_t lateness_ns = 100000;
bool paced = false; // this thread has what the host gives for waking on time
} // namespace

void processor_wait_slice() {
    constexpr int64_t slice_ns = 15000000; // a status read returns at least this often
    if (!paced && !board->pace_fast) {
        host_pace_thread();
        paced = true;
    }
    int64_t now = monotonic_ns();
    int64_t target = now + 1000000;        // nothing to wait for: a millisecond's rest
    bool toward_due = false;
    if (board->running && board->rate > 0.0) {
        if (board->pace_fast && input_ready(true)) return;
        if (!board->pace_fast && board->due_ns > now) {
            int64_t aim = board->due_ns - lateness_ns - lateness_margin_ns;
            if (aim <= now) {
                while (monotonic_ns() < board->due_ns) {
                }
                return;
            }
            target = std::min(aim, now + slice_ns);
            toward_due = target == aim;
        }
    }
    timespec ts{time_t(target / 1000000000), long(target % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    if (toward_due) {
        int64_t late = monotonic_ns() - target;
        lateness_ns = std::clamp((7 * lateness_ns + late) / 8, int64_t(0), lateness_limit_ns);
    }
}

bool processor_due_within(int64_t ns) {
    if (!board->running || board->ready || board->pace_fast || board->rate <= 0.0) return false;
    // A block overdue (live samples late) is no reason to keep the window and keys waiting.
    int64_t left = board->due_ns - monotonic_ns();
    return left >= 0 && left < ns;
}

void processor_forget() {
    program.known = false;
    staged_start_ns = -1;
    input_begun_ns = -1;
    waited_start_ns = -1;
}
