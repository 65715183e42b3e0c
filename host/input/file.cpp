// An audio file as the board's input: any format libsndfile reads, mixed to mono, resampled
// with libsoxr to the board's exact sample rate, played from power-on and repeated at its end.
//
// A FIFO or a pipe is a stream instead (file_stream_input): the program starts at once, a
// reader thread takes the samples as the writer sends them, and each acquisition takes the
// samples that arrive after its start (in fast pace, the next ones in order). At the stream's
// end the input is silent.
#include "host/input/input.h"
#include "machine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

#include "board/board.h"

namespace {
constexpr double longest_seconds = 600.0;  // the board plays at most the first ten minutes
constexpr size_t longest_played = size_t(1) << 25; // and, at rates far above audio, less
// What is read of a file, whatever its rate says: 128 MiB of samples.
constexpr size_t longest_read = size_t(1) << 25;
// No sound file has a higher rate; a header that claims one is not to be believed.
constexpr int highest_rate = 768000;

std::vector<float> sound;   // mono, at the file's rate
double sound_rate = 0.0;
std::vector<float> played;  // the same, at the board's rate
double played_rate = 0.0;

void resample_to(double rate) {
    if (rate == played_rate) return;
    played_rate = rate;
    size_t used = sound.size();
    if (double(used) * rate / sound_rate > double(longest_played))
        used = size_t(double(longest_played) * sound_rate / rate);
    used = std::max<size_t>(used, 1);
    size_t length = size_t(std::ceil(double(used) * rate / sound_rate));
    played.assign(std::max<size_t>(length, 1), 0.0f);
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    soxr_error_t error = soxr_oneshot(sound_rate, rate, 1, sound.data(), used, nullptr,
                                      played.data(), played.size(), &done, &io, &quality, nullptr);
    if (error || done == 0) {
        // A ratio the resampler refuses: the board hears silence rather than garbage.
        played.assign(1, 0.0f);
        return;
    }
    played.resize(done);
}
} // namespace

namespace {
void file_open(const char* path) {
    // Opened here first, so that a file that is missing, unreadable or a folder is said in the
    // system's words; the audio library then reads from the open file.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        fd = -1;
        errno = EISDIR;
    }
    if (fd < 0)
        machine_setting_error("DSPBOARD_INPUT", "cannot open %s: %s", path, std::strerror(errno));
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, 1);
    if (!file)
        machine_setting_error("DSPBOARD_INPUT", "cannot read audio file '%s': %s", path,
                              sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        machine_setting_error("DSPBOARD_INPUT", "audio file '%s' has no usable sound", path);
    }
    if (info.samplerate > highest_rate) {
        sf_close(file);
        machine_setting_error("DSPBOARD_INPUT",
                              "audio file '%s' declares a rate of %d Hz: no sound file has a "
                              "rate above %d Hz",
                              path, info.samplerate, highest_rate);
    }
    if (info.channels > 1024) {
        sf_close(file);
        machine_setting_error("DSPBOARD_INPUT", "audio file '%s' declares %d channels", path,
                              info.channels);
    }
    sf_count_t limit = std::min(sf_count_t(longest_seconds * info.samplerate),
                                sf_count_t(longest_read));
    std::vector<float> chunk(size_t(4096) * size_t(info.channels));
    sound.clear();
    for (;;) {
        sf_count_t frames = sf_readf_float(file, chunk.data(), 4096);
        if (frames <= 0) break;
        for (sf_count_t f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < info.channels; ++c) sum += chunk[size_t(f * info.channels + c)];
            sound.push_back(sum / float(info.channels));
        }
        if (sf_count_t(sound.size()) >= limit) break;
    }
    if (sf_count_t(sound.size()) > limit) sound.resize(size_t(limit));
    int error = sf_error(file);
    std::string message = sf_strerror(file);
    sf_close(file);
    if (error != SF_ERR_NO_ERROR && sound.empty())
        machine_setting_error("DSPBOARD_INPUT", "cannot read audio file '%s': %s", path,
                              message.c_str());
    if (sound.empty())
        machine_setting_error("DSPBOARD_INPUT", "audio file '%s' holds no sound", path);
    sound_rate = info.samplerate;
    played.clear();
    played_rate = 0.0;
}

void file_close() {
    sound.clear();
    sound.shrink_to_fit();
    played.clear();
    played.shrink_to_fit();
    played_rate = 0.0;
}

void file_read(double rate, double t, float* out, int n) {
    resample_to(rate);
    size_t length = played.size();
    size_t at = size_t(std::fmod(std::floor(t * rate), double(length)));
    for (int i = 0; i < n; ++i) {
        out[i] = played[at];
        if (++at == length) at = 0;
    }
}

// The stream: what the reader thread has taken from the writer, at the stream's own rate.
constexpr size_t stream_ring_size = size_t(1) << 20; // mono samples, 21 s at 48 kHz
constexpr sf_count_t stream_chunk = 256;             // frames a read waits for: 5 ms at 48 kHz
constexpr size_t resampler_pad = 1024; // stream samples either side of a block's own

struct stream_state {
    std::string path;
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::condition_variable changed;
    std::vector<float> ring = std::vector<float>(stream_ring_size);
    uint64_t written = 0;  // samples that have arrived
    uint64_t consumed = 0; // fast pace: the samples taken; the reader waits rather than overrun
    double rate = 0.0;     // 0 until the writer's header is read
    bool ended = false;    // the writer closed it, or what it sent is no sound
};

std::shared_ptr<stream_state> stream;
// The acquisition in hand: its first stream sample (fast pace: where the next one begins).
double block_position = 0.0;
uint64_t block_from = 0;

void say_stream(const stream_state& s, const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: DSPBOARD_INPUT: %s %s\n", machine_program_name(), s.path.c_str(),
                 what);
}

void stream_ends(stream_state& s, const std::string& why) {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.ended) return;
    s.ended = true;
    if (!s.stopping) say_stream(s, why.c_str());
    s.changed.notify_all();
}

// The reader: waits for the writer without blocking the program, then takes its samples.
void read_stream(std::shared_ptr<stream_state> shared) {
    stream_state& s = *shared;
    for (;;) {
        if (s.stopping) return;
        struct pollfd p = {s.fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (p.revents & POLLIN) break;
        // A writer came and went without a byte.
        close(s.fd);
        return stream_ends(s, "has ended before any sound came: the input is silent");
    }
    int flags = fcntl(s.fd, F_GETFL);
    if (flags >= 0) fcntl(s.fd, F_SETFL, flags & ~O_NONBLOCK);
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(s.fd, SFM_READ, &info, 1);
    if (!file) {
        close(s.fd);
        return stream_ends(s, std::string("is no audio stream (") + sf_strerror(nullptr) +
                                  "): the input is silent");
    }
    if (info.channels < 1 || info.channels > 1024 || info.samplerate < 1 ||
        info.samplerate > highest_rate) {
        sf_close(file);
        return stream_ends(s, "declares " + std::to_string(info.samplerate) + " Hz and " +
                                  std::to_string(info.channels) +
                                  " channels, which no sound has: the input is silent");
    }
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.rate = info.samplerate;
        s.changed.notify_all();
    }
    std::vector<float> chunk(size_t(stream_chunk) * size_t(info.channels));
    while (!s.stopping) {
        sf_count_t frames = sf_readf_float(file, chunk.data(), stream_chunk);
        if (frames <= 0) break;
        std::unique_lock<std::mutex> hold(s.lock);
        // In fast pace the board takes the samples in order: the writer is made to wait.
        s.changed.wait(hold, [&] {
            return s.stopping || !board_pace_fast() ||
                   s.written - s.consumed + uint64_t(frames) <= stream_ring_size;
        });
        for (sf_count_t f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < info.channels; ++c) sum += chunk[size_t(f * info.channels + c)];
            s.ring[(s.written + uint64_t(f)) % stream_ring_size] = sum / float(info.channels);
        }
        s.written += uint64_t(frames);
        s.changed.notify_all();
    }
    sf_close(file);
    stream_ends(s, "has ended: the input is silent from here");
}

void stream_close() {
    if (!stream) return;
    std::shared_ptr<stream_state> s = stream;
    stream.reset();
    std::lock_guard<std::mutex> hold(s->lock);
    s->stopping = true; // a reader held by a stalled writer finishes on its own
    s->changed.notify_all();
}

void stream_open(const char* path) {
    stream_close();
    // Without O_NONBLOCK the open would wait for a writer, before the program has begun.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        machine_setting_error("DSPBOARD_INPUT", "cannot open %s: %s", path, std::strerror(errno));
    auto s = std::make_shared<stream_state>();
    s->path = path;
    s->fd = fd;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
        say_stream(*s, "is a stream: it is analysed as it arrives; waiting for its writer");
    stream = s;
    block_position = 0.0;
    block_from = 0;
    std::thread(read_stream, s).detach();
}

// Stream samples that 512 board samples at rate span.
uint64_t stream_span(const stream_state& s, double rate, int n) {
    return uint64_t(std::ceil(double(n) * s.rate / rate));
}

double block_rate = 0.0;
constexpr int block_length = 512;

void stream_begin(double rate, int64_t) {
    if (!stream) return;
    std::lock_guard<std::mutex> hold(stream->lock);
    block_rate = rate;
    // Realtime: the samples that arrive from the start on, as the board's converter hears them.
    block_from = board_pace_fast() ? uint64_t(block_position) : stream->written;
}

bool stream_ready(bool) {
    if (!stream) return true;
    std::lock_guard<std::mutex> hold(stream->lock);
    if (stream->ended) return true;
    if (stream->rate <= 0.0 || block_rate <= 0.0) return false;
    return stream->written >= block_from + stream_span(*stream, block_rate, block_length) +
                                  resampler_pad;
}

// The block's samples: the stream's from block_from on (silence where none came), resampled
// to the board's rate with a pad either side, so that the filter's edges fall outside it.
void stream_read(double rate, double, float* out, int n) {
    std::fill(out, out + n, 0.0f);
    if (!stream) return;
    std::vector<float> window;
    double stream_rate;
    {
        std::lock_guard<std::mutex> hold(stream->lock);
        stream_rate = stream->rate;
        if (stream_rate <= 0.0) return;
        uint64_t span = stream_span(*stream, rate, n);
        window.assign(size_t(span + 2 * resampler_pad), 0.0f);
        for (size_t i = 0; i < window.size(); ++i) {
            uint64_t at = block_from + i;
            if (at < resampler_pad) continue;
            at -= resampler_pad;
            if (at < stream->written && stream->written - at <= stream_ring_size)
                window[i] = stream->ring[at % stream_ring_size];
        }
        if (board_pace_fast()) {
            block_position += double(n) * stream_rate / rate;
            stream->consumed = uint64_t(block_position);
            stream->changed.notify_all();
        }
    }
    std::vector<float> resampled(size_t(double(window.size()) * rate / stream_rate) + 16);
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    soxr_error_t error = soxr_oneshot(stream_rate, rate, 1, window.data(), window.size(), nullptr,
                                      resampled.data(), resampled.size(), &done, &io, &quality,
                                      nullptr);
    if (error) return;
    size_t first = size_t(std::lround(double(resampler_pad) * rate / stream_rate));
    for (int i = 0; i < n && first + size_t(i) < done; ++i) out[i] = resampled[first + size_t(i)];
}
std::string file_path;
void configure_file(const std::string& path) { file_path = path; }
void open_file() { file_open(file_path.c_str()); }
void begins(double, int64_t) {}
bool always(bool) { return true; }
void nothing() {}

std::string stream_path;
void configure_stream(const std::string& path) { stream_path = path; }
void open_stream() { stream_open(stream_path.c_str()); }
} // namespace

bool file_is_stream(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

const input_source file_stream_input = {
    .known_ahead = false,
    .configure = configure_stream,
    .open = open_stream,
    .close = stream_close,
    .begin = stream_begin,
    .ready = stream_ready,
    .read = stream_read,
    .note_late = nothing,
    .report = nothing,
};

const input_source file_input = {
    .known_ahead = true,
    .configure = configure_file,
    .open = open_file,
    .close = file_close,
    .begin = begins,
    .ready = always,
    .read = file_read,
    .note_late = nothing,
    .report = nothing,
};
