// An audio file as the board's input: any format libsndfile reads, mixed to mono, resampled
// with libsoxr to the board's exact sample rate, played from power-on and repeated at its end.
#include "host/input/input.h"
#include "machine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {
constexpr double longest_seconds = 600.0;  // the board plays at most the first ten minutes
constexpr size_t longest_played = size_t(1) << 25; // and, at rates far above audio, less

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
    sf_count_t limit = sf_count_t(longest_seconds * info.samplerate);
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

std::string file_path;
void configure_file(const std::string& path) { file_path = path; }
void open_file() { file_open(file_path.c_str()); }
void begins(double, int64_t) {}
bool always(bool) { return true; }
void nothing() {}
} // namespace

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
