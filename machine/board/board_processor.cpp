// The board's processor. It runs only a valid program image (board/program_image.h); after a
// start strobe it takes 512 samples at counter 0's rate, multiplies them by the image's Q15
// window table, transforms them and leaves 256 magnitude words in the result block, and only
// then lets the status read 58h.
//
// The work is done lazily: an acquisition is finished when someone looks (a status read, a
// stop strobe, a window read), in realtime pace only once its 512 sample periods have passed.
#include "board/board_input.h"
#include "board/board_state.h"
#include "machine_hooks.h"

#include <algorithm>

namespace {
constexpr int fft_length = image_fft_length;
constexpr int64_t capture_grace_ns = 1000000000; // longest wait for late live samples
constexpr int64_t capture_late_ns = 10000000;     // a live block this late is counted

int64_t now_ns() { return machine_host.clock_ns(); }

// The checked program: valid or not, for the window as it stood at window_generation.
struct program_check {
    const board_shared* board;
    uint32_t generation;
    bool known;
    board_program image;
} program{};

// The acquisition this process has told its input about (by its start time).
int64_t input_begun_ns = -1;
// The acquisition found due with its live samples not yet in (by its start time).
int64_t waited_start_ns = -1;

void begin_input() {
    board_input.begin(board->rate, board->start_ns);
    input_begun_ns = board->start_ns;
}

bool check_program() {
    if (program.known && program.board == board && program.generation == board->window_generation)
        return program.image.valid;
    program.board = board;
    program.generation = board->window_generation;
    program.known = true;
    return transform_check_program(board->window, program.image);
}

// The block of the acquisition in hand: its 256 words, worked out from its samples.
void compute_block(uint16_t* words) {
    float samples[fft_length];
    double t = board->pace_fast ? board->fast_time
                                : double(board->start_ns - board->origin_ns) / 1e9;
    board_input.read(board->rate, t, samples, fft_length);
    if (board->pace_fast) board->fast_time += fft_length / board->rate;
    transform_block(program.image, samples, words);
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
    double end_s = board->pace_fast
                       ? board->fast_time
                       : double(board->start_ns - board->origin_ns) / 1e9 + fft_length / board->rate;
    machine_host.block_done(words, end_s, board->rate);
}
} // namespace

void processor_start() {
    board->ready = 0;
    board->running = 0;
    if (!check_program()) return; // halted: no program, or a corrupt one
    board->running = 1;
    board->start_ns = now_ns();
    board->rate = timer_sample_rate();
    // Without a loaded counter 0 there is no sample clock, and the block never completes.
    board->due_ns = board->rate > 0.0
                        ? board->start_ns + int64_t(fft_length / board->rate * 1e9)
                        : INT64_MAX;
    // A child (the loader) that starts the board leaves the input to whoever looks for the
    // block: it would open a sound file or a capture stream only to close it again.
    if (board->rate > 0.0 && !board_is_child) {
        begin_input();
        if (!board->pace_fast && board_input.known_ahead()) stage_block();
    }
}

void processor_catch_up() {
    if (!board->running || board->ready || board->rate <= 0.0) return;
    if (input_begun_ns != board->start_ns) begin_input();
    int64_t now = board->pace_fast ? 0 : now_ns();
    if (!board->pace_fast && now < board->due_ns) return;
    if (!board_input.ready(board->pace_fast)) {
        // Live samples are late. The wait is bounded: a stalled source gives what it has.
        if (board->pace_fast) now = now_ns();
        waited_start_ns = board->start_ns;
        if (now < std::max(board->due_ns, board->start_ns) + capture_grace_ns) return;
    }
    if (waited_start_ns == board->start_ns && !board->pace_fast &&
        now - board->due_ns > capture_late_ns)
        board_input.note_late();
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
        machine_host.pace_thread();
        paced = true;
    }
    int64_t now = now_ns();
    int64_t target = now + 1000000;        // nothing to wait for: a millisecond's rest
    bool toward_due = false;
    if (board->running && board->rate > 0.0) {
        if (board->pace_fast && board_input.ready(true)) return;
        if (!board->pace_fast && board->due_ns > now) {
            int64_t aim = board->due_ns - lateness_ns - lateness_margin_ns;
            if (aim <= now) {
                while (now_ns() < board->due_ns) {
                }
                return;
            }
            target = std::min(aim, now + slice_ns);
            toward_due = target == aim;
        }
    }
    machine_host.sleep_until_ns(target);
    if (toward_due) {
        int64_t late = now_ns() - target;
        lateness_ns = std::clamp((7 * lateness_ns + late) / 8, int64_t(0), lateness_limit_ns);
    }
}

bool processor_due_within(int64_t ns) {
    if (!board->running || board->ready || board->pace_fast || board->rate <= 0.0) return false;
    // A block overdue (live samples late) is no reason to keep the window and keys waiting.
    int64_t left = board->due_ns - now_ns();
    return left >= 0 && left < ns;
}

void processor_forget() {
    program.known = false;
    staged_start_ns = -1;
    input_begun_ns = -1;
    waited_start_ns = -1;
}
