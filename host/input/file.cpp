// An audio file as the board's input: any format libsndfile reads, mixed to mono, resampled
// with libsoxr to the board's exact sample rate, played from power-on and repeated at its end.
// It is read as it is played, block by block, never whole before the program begins.
//
// A FIFO or a pipe is a stream instead (file_stream_input), a device of the live stream
// (live_stream.h) as raw input is: the program starts at once, the live stream's reader takes
// the samples as the writer sends them, and each acquisition takes the samples delivered
// after its start (in fast pace, the next ones in order, the writer waiting for the board).
// At the stream's end the input is silent.
#include "input/file_grid.h"
#include "input/input.h"
#include "input/live_stream.h"
#include "input/sound_file_open.h"
#include "machine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {
constexpr double longest_seconds = 600.0; // the board plays at most the first ten minutes
// and at most this many frames, whatever the rate says (12 minutes at 48 kHz).
constexpr size_t longest_read = size_t(1) << 25;
// No sound file has a higher rate; a header that claims one is not to be believed.
constexpr int highest_rate = 768000;

// The frames kept before the one asked for, so that a slightly earlier read is still at hand.
constexpr size_t resampler_pad = 1024;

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
    SNDFILE* file = sound_file_open(fd, &info);
    if (!file)
        machine_setting_error("DSPBOARD_INPUT", "cannot read audio file '%s': %s", path,
                              sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        sound_file_close(file);
        machine_setting_error("DSPBOARD_INPUT", "audio file '%s' has no usable sound", path);
    }
    if (info.samplerate > highest_rate) {
        sound_file_close(file);
        machine_setting_error("DSPBOARD_INPUT",
                              "audio file '%s' declares a rate of %d Hz: no sound file has a "
                              "rate above %d Hz",
                              path, info.samplerate, highest_rate);
    }
    if (info.channels > 1024) {
        sound_file_close(file);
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
    file_grid_open(
        sound.rate, [](int64_t at) { return frame_at(sf_count_t(at)); },
        [] { return int64_t(sound.length); }, !file_played_once);
}

void file_close() {
    file_grid_close();
    sound_file_close(sound.file);
    sound = sound_file{};
}

// The block at board time t: the file's time t, the file repeating after its length (played
// once: silent after its end).
void file_read(double rate, double t, float* out, int n) { file_grid_read(rate, t, out, n); }

// The stream: a device of the live stream (live_stream.cpp), which learns its rate from the
// writer's header. The FIFO is opened at once (without O_NONBLOCK the open would wait for a
// writer, before the program has begun); each read waits at most 100 ms for the writer.
struct file_stream {
    int fd = -1;
    SNDFILE* file = nullptr; // once the header came; it owns fd from then
    int channels = 1;
    double rate = 0.0;
    std::vector<float> frames;
};
constexpr int stream_wait_ms = 100;

void say_stream(const std::string& path, const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s %s\n", machine_program_name(),
                 machine_setting_name("DSPBOARD_INPUT"), path.c_str(), what);
}

void* connect_stream(const std::string& path, bool first, double* rate, std::string* why) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    struct pollfd p = {fd, POLLIN, 0};
    if (first && (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)))
        say_stream(path, "is a stream: it is analysed as it arrives; waiting for its writer");
    auto s = new file_stream;
    s->fd = fd;
    *rate = 0.0;
    return s;
}

// The header first, as soon as the writer sends it; then the frames, mixed to mono.
long read_stream(void* handle, float* out, size_t frames, std::string* why) {
    auto& s = *static_cast<file_stream*>(handle);
    struct pollfd p = {s.fd, POLLIN, 0};
    int ready = poll(&p, 1, stream_wait_ms);
    if (ready <= 0) return 0;
    if (!s.file) {
        // A writer that came and went without a byte.
        if (!(p.revents & POLLIN)) {
            *why = "has ended before any sound came: the input is silent";
            return -1;
        }
        int flags = fcntl(s.fd, F_GETFL);
        if (flags >= 0) fcntl(s.fd, F_SETFL, flags & ~O_NONBLOCK);
        SF_INFO info{};
        SNDFILE* file = sf_open_fd(s.fd, SFM_READ, &info, 1);
        if (!file) {
            *why = std::string("is no audio stream (") + sf_strerror(nullptr) +
                   "): the input is silent";
            return -1;
        }
        s.file = file;
        if (info.channels < 1 || info.channels > 1024 || info.samplerate < 1 ||
            info.samplerate > highest_rate) {
            *why = "declares " + std::to_string(info.samplerate) + " Hz and " +
                   std::to_string(info.channels) +
                   " channels, which no sound has: the input is silent";
            return -1;
        }
        s.channels = info.channels;
        s.rate = info.samplerate;
        return 0;
    }
    s.frames.resize(frames * size_t(s.channels));
    sf_count_t got = sf_readf_float(s.file, s.frames.data(), sf_count_t(frames));
    if (got <= 0) {
        *why = "has ended: the input is silent from here";
        return -1;
    }
    for (sf_count_t f = 0; f < got; ++f) out[f] = mixed(&s.frames[size_t(f * s.channels)], s.channels);
    return long(got);
}

double stream_rate(void* handle) { return static_cast<file_stream*>(handle)->rate; }

void disconnect_stream(void* handle) {
    auto s = static_cast<file_stream*>(handle);
    if (s->file) sf_close(s->file);
    else if (s->fd >= 0) close(s->fd);
    delete s;
}

const live_device stream_device = {
    .verb = "",
    .connect = connect_stream,
    .read = read_stream,
    .disconnect = disconnect_stream,
    // The writer's own pace, but no faster than the stream's rate: a decoder writes as fast as
    // the pipe takes it, and is held back as a raw writer is. In fast pace the board's, which
    // takes every sample in order.
    .paced_by_reader = true,
    .pause_said = "waits for its writer (the input is silent meanwhile)",
    .resume_said = "has samples again",
    .rate_of = stream_rate,
    .ends = true,
    .in_order_when_fast = true,
};

std::string file_path;
void configure_file(const char* path) { file_path = path; }
void open_file() { file_open(file_path.c_str()); }
void begins(double, int64_t) {}
bool always(bool) { return true; }
bool known() { return true; }
void nothing() {}

// Never destroyed: a reader left to finish on its own may still read it at the exit.
std::string& stream_path = *new std::string;
void configure_stream(const char* path) { stream_path = path; }
void open_stream() {
    std::string why = live_open(stream_device, stream_path, stream_path);
    if (!why.empty())
        machine_setting_error("DSPBOARD_INPUT", "cannot open %s: %s", stream_path.c_str(),
                              why.c_str());
}
void read_stream_block(double, double, float* out, int n) { live_read(out, n); }
} // namespace

bool file_played_once = false;

double file_seconds() { return sound.file ? double(sound.length) / sound.rate : 0.0; }

bool file_is_stream(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Late or lost blocks of a stream are the writer's pace, not a fault: none is reported.
const board_input_source file_stream_input = {
    .configure = configure_stream,
    .open = open_stream,
    .close = live_close,
    .begin = live_begin,
    .ready = live_ready,
    .known_ahead = live_known_ahead,
    .read = read_stream_block,
    .note_late = nothing,
    .report = nothing,
};

const board_input_source file_input = {
    .configure = configure_file,
    .open = open_file,
    .close = file_close,
    .begin = begins,
    .ready = always,
    .known_ahead = known,
    .read = file_read,
    .note_late = nothing,
    .report = nothing,
};
