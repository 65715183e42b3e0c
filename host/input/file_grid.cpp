// The board's samples of a sound file. Each rate has a resampling stream that runs through the
// file (repeated without end) in order from power-on, so that every block takes its samples
// from one uniform grid, and equals the whole file resampled once. A block further on is
// reached by running on; a block before the stream's samples (a new rate, a second reader
// such as the recorder) by a new stream that starts where one of the grid's samples falls
// on one of the file's, early enough that the filter has settled by the block's first.
#include "input/file_grid.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr int streams = 3;                 // the board's rate and a reader or two more
constexpr int64_t kept = int64_t(1) << 15; // samples kept behind the newest, for a step back
constexpr int64_t settle = int64_t(1) << 14; // samples a stream started late discards
constexpr int64_t farthest_search = int64_t(1) << 22; // grid samples searched for a start
constexpr double on_a_frame = 1e-4;        // how near a frame a started stream's first lies
constexpr int64_t run_on_limit = int64_t(1) << 20; // beyond this a block starts a new stream
constexpr size_t chunk = 4096;

struct grid_stream {
    soxr_t soxr = nullptr;
    double rate = 0.0;
    int64_t next_frame = 0; // of the repeated file, from power-on
    int64_t made = 0;       // grid index of the next sample out
    int64_t exact_from = 0; // the first sample out that the filter has settled for
    std::vector<float> kept_samples = std::vector<float>(size_t(kept)); // index % kept
    uint64_t last_use = 0;
};

struct grid_record {
    double file_rate = 0.0;
    float (*frame)(int64_t) = nullptr;
    int64_t (*length)() = nullptr;
    bool repeats = true;
    grid_stream stream[streams];
    uint64_t uses = 0;
};
// Never destroyed: nothing of it may go before the last read at the exit.
grid_record& grid = *new grid_record;

void end_stream(grid_stream& s) {
    if (s.soxr) soxr_delete(s.soxr);
    s.soxr = nullptr;
    s.rate = 0.0;
}

// The latest grid index at or before k whose time falls on a frame of the file (within
// on_a_frame of one), so that a stream started there lies on the grid; 0 (power-on) when
// none is near.
int64_t start_on_a_frame(double rate, int64_t k) {
    double ratio = grid.file_rate / rate;
    for (int64_t j = k; j > 0 && j > k - farthest_search; --j) {
        double at = double(j) * ratio;
        if (std::fabs(at - std::nearbyint(at)) < on_a_frame) return j;
    }
    return 0;
}

bool start_stream(grid_stream& s, double rate, int64_t first) {
    end_stream(s);
    int64_t start = first - settle > 0 ? start_on_a_frame(rate, first - settle) : 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    s.soxr = soxr_create(grid.file_rate, rate, 1, &error, &io, &quality, nullptr);
    if (error || !s.soxr) {
        s.soxr = nullptr;
        return false; // a ratio the resampler refuses: silence rather than garbage
    }
    s.rate = rate;
    s.next_frame = std::llround(double(start) * grid.file_rate / rate);
    s.made = start;
    // From power-on the silence before the file is the filter's own start.
    s.exact_from = start == 0 ? 0 : start + settle;
    return true;
}

// Runs the stream on until it has made the grid's samples before end.
void run_on(grid_stream& s, int64_t end) {
    std::vector<float> in(chunk), out(chunk);
    while (s.made < end) {
        int64_t length = std::max<int64_t>(grid.length(), 1);
        for (size_t i = 0; i < chunk; ++i) {
            int64_t at = s.next_frame + int64_t(i);
            in[i] = grid.repeats || at < length ? grid.frame(at % length) : 0.0f;
        }
        // No more out than the block asks for, so that its first sample is still kept.
        size_t room = size_t(std::min<int64_t>(int64_t(chunk), end - s.made));
        size_t taken = 0, given = 0;
        if (soxr_process(s.soxr, in.data(), chunk, &taken, out.data(), room, &given) ||
            (taken == 0 && given == 0)) {
            end_stream(s);
            return;
        }
        s.next_frame += int64_t(taken);
        for (size_t i = 0; i < given; ++i, ++s.made)
            s.kept_samples[size_t(s.made % kept)] = out[i];
    }
}

// The stream that serves [first, first + n) at rate with the least work, or a new one.
grid_stream* stream_for(double rate, int64_t first, int64_t n) {
    grid_stream* best = nullptr;
    int64_t least = run_on_limit;
    for (grid_stream& s : grid.stream) {
        if (!s.soxr || s.rate != rate || first < s.exact_from || first < s.made - kept) continue;
        int64_t work = std::max<int64_t>(first + n - s.made, 0);
        if (work <= least) {
            least = work;
            best = &s;
        }
    }
    if (!best) {
        best = &grid.stream[0];
        for (grid_stream& s : grid.stream)
            if (best->soxr && (!s.soxr || s.last_use < best->last_use)) best = &s;
        if (!start_stream(*best, rate, first)) return nullptr;
    }
    best->last_use = ++grid.uses;
    return best;
}
} // namespace

void file_grid_open(double file_rate, float (*frame)(int64_t), int64_t (*length)(),
                    bool repeats) {
    file_grid_close();
    grid.file_rate = file_rate;
    grid.frame = frame;
    grid.length = length;
    grid.repeats = repeats;
}

void file_grid_close() {
    for (grid_stream& s : grid.stream) end_stream(s);
    grid.frame = nullptr;
}

void file_grid_read(double rate, double t, float* out, int n) {
    std::fill(out, out + n, 0.0f);
    if (!grid.frame || !(rate > 0.0) || !(t >= 0.0) || n <= 0) return;
    // The first sample at or after t; a time a block's worth of samples after another (the
    // fast pace's) lands on its sample however the sum was rounded.
    int64_t first = int64_t(std::ceil(t * rate - 1e-6));
    grid_stream* s = stream_for(rate, first, n);
    if (!s) return;
    run_on(*s, first + n);
    if (!s->soxr) return;
    for (int i = 0; i < n; ++i) out[i] = s->kept_samples[size_t((first + i) % kept)];
}
