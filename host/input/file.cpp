// An audio file as the board's input: any format libsndfile reads, mixed to mono, resampled
// with libsoxr to the board's exact sample rate, played from power-on and repeated at its end.
// It is read as it is played, block by block, never whole before the program begins.
//
// A FIFO or a pipe is a stream instead (file_stream_input): the program starts at once, a
// reader thread takes the samples as the writer sends them, and each acquisition takes the
// samples that arrive after its start (in fast pace, the next ones in order). At the stream's
// end the input is silent.
#include "input/input.h"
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
constexpr double longest_seconds = 600.0; // the board plays at most the first ten minutes
// and at most this many frames, whatever the rate says (12 minutes at 48 kHz).
constexpr size_t longest_read = size_t(1) << 25;
// No sound file has a higher rate; a header that claims one is not to be believed.
constexpr int highest_rate = 768000;

// Samples at the file's rate resampled to the board's: the window's own samples with a pad of
// stream samples either side, so that the filter's edges fall outside what is kept. first is
// where the block begins in the window, in the file's samples (a fraction included).
constexpr size_t resampler_pad = 1024;

void resample_window(const std::vector<float>& window, double from, double to, double first,
                     float* out, int n) {
    std::fill(out, out + n, 0.0f);
    std::vector<float> resampled(size_t(double(window.size()) * to / from) + 16);
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    soxr_error_t error = soxr_oneshot(from, to, 1, window.data(), window.size(), nullptr,
                                      resampled.data(), resampled.size(), &done, &io, &quality,
                                      nullptr);
    if (error) return; // a ratio the resampler refuses: silence rather than garbage
    size_t at = size_t(std::lround(first * to / from));
    for (int i = 0; i < n && at + size_t(i) < done; ++i) out[i] = resampled[at + size_t(i)];
}

// One frame of the file mixed to mono; what is no number is silence.
float mixed(const float* frame, int channels) {
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    sum /= float(channels);
    return std::isfinite(sum) ? sum : 0.0f;
}

// The file is read as it is played, never whole: the samples around the block in hand are
// kept, and a block elsewhere (the start again, or a later time) is read from its place.
struct sound_file {
    SNDFILE* file = nullptr;
    int channels = 1;
    double rate = 0.0;
    sf_count_t length = 0;   // frames played before the file repeats
    std::vector<float> kept; // mono frames from kept_from on
    sf_count_t kept_from = 0;
    sf_count_t next_read = 0; // where the file's reading stands
};
sound_file sound;
constexpr sf_count_t kept_frames = sf_count_t(1) << 16;

// Reads frames from at on into the kept samples; false at the file's end (or a read error),
// which then sets its length.
bool keep_from(sf_count_t at) {
    sound.kept.clear();
    sound.kept_from = at;
    // Played in order, the file is read on without a seek.
    if (at != sound.next_read && sf_seek(sound.file, at, SEEK_SET) != at) {
        sound.length = std::max<sf_count_t>(std::min(sound.length, at), 1);
        sound.next_read = -1;
        return false;
    }
    std::vector<float> chunk(size_t(4096) * size_t(sound.channels));
    while (sf_count_t(sound.kept.size()) < kept_frames) {
        sf_count_t frames = sf_readf_float(sound.file, chunk.data(), 4096);
        if (frames <= 0) break;
        for (sf_count_t f = 0; f < frames; ++f)
            sound.kept.push_back(mixed(&chunk[size_t(f * sound.channels)], sound.channels));
    }
    sf_count_t end = at + sf_count_t(sound.kept.size());
    sound.next_read = end;
    // The file ends sooner than its header said: it repeats from there.
    if (end < at + kept_frames && end < sound.length) sound.length = std::max<sf_count_t>(end, 1);
    return !sound.kept.empty();
}

// The mono frame at (0 <= at < length).
float frame_at(sf_count_t at) {
    if (at < sound.kept_from || at >= sound.kept_from + sf_count_t(sound.kept.size())) {
        // A little before, so that a block's pad and a slightly earlier block are kept too.
        keep_from(std::max<sf_count_t>(at - sf_count_t(resampler_pad) * 2, 0));
        if (at >= sound.length) return 0.0f; // the end came sooner
        if (at < sound.kept_from || at >= sound.kept_from + sf_count_t(sound.kept.size()))
            return 0.0f;
    }
    return sound.kept[size_t(at - sound.kept_from)];
}
} // namespace

namespace {
void file_close();

void file_open(const char* path) {
    file_close();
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
    sound.file = file;
    sound.channels = info.channels;
    sound.rate = info.samplerate;
    // The first ten minutes at most, and at most longest_read samples whatever the rate.
    sf_count_t limit = std::min(sf_count_t(longest_seconds * info.samplerate),
                                sf_count_t(longest_read));
    sound.length = info.frames > 0 ? std::min(info.frames, limit) : limit;
    // The start is read now: a file that holds no sound is said before the program begins.
    if (!keep_from(0)) {
        int error = sf_error(file);
        std::string message = sf_strerror(file);
        file_close();
        if (error != SF_ERR_NO_ERROR)
            machine_setting_error("DSPBOARD_INPUT", "cannot read audio file '%s': %s", path,
                                  message.c_str());
        machine_setting_error("DSPBOARD_INPUT", "audio file '%s' holds no sound", path);
    }
}

void file_close() {
    if (sound.file) sf_close(sound.file);
    sound = sound_file{};
}

// The block at board time t: the file's time t, the file repeating after its length.
void file_read(double rate, double t, float* out, int n) {
    std::fill(out, out + n, 0.0f);
    if (!sound.file || rate <= 0.0) return;
    double position = std::fmod(std::floor(t * rate) * sound.rate / rate, double(sound.length));
    sf_count_t first = sf_count_t(position);
    size_t span = size_t(std::ceil(double(n) * sound.rate / rate)) + 2;
    std::vector<float> window(span + 2 * resampler_pad, 0.0f);
    for (size_t i = 0; i < window.size(); ++i) {
        sf_count_t at = first + sf_count_t(i) - sf_count_t(resampler_pad);
        sf_count_t length = sound.length; // may shrink while read
        at = ((at % length) + length) % length;
        window[i] = frame_at(at);
    }
    resample_window(window, sound.rate, rate, double(resampler_pad) + position - double(first),
                    out, n);
}

// The stream: what the reader thread has taken from the writer, at the stream's own rate.
constexpr size_t stream_ring_size = size_t(1) << 20; // mono samples, 21 s at 48 kHz
constexpr sf_count_t stream_chunk = 256;             // frames a read waits for: 5 ms at 48 kHz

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
        for (sf_count_t f = 0; f < frames; ++f)
            s.ring[(s.written + uint64_t(f)) % stream_ring_size] =
                mixed(&chunk[size_t(f * info.channels)], info.channels);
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
    resample_window(window, stream_rate, rate, double(resampler_pad), out, n);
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
