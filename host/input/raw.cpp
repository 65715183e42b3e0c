// Raw samples from a FIFO, a pipe or a character device (raw:PATH:RATE[:CHANNELS[:FORMAT]],
// s16le by default, also s32le, f32le and u8), as other programs hand sound over: mixed to
// mono, into the live stream (live_stream.cpp), which resamples it to the board's rate and
// keeps the writer's pace. A writer that pauses, or closes the FIFO and opens it again, is
// said once each way and is no fault; the blocks meanwhile are silent.
#include "input/input.h"
#include "input/live_stream.h"
#include "machine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char* variable = "DSPBOARD_INPUT";
constexpr int wait_ms = 100;
constexpr double highest_rate = 768000.0;
constexpr int most_channels = 64;

enum class raw_format { s16le, s32le, f32le, u8 };

struct raw_setting {
    std::string path;
    double rate = 0.0;
    int channels = 1;
    raw_format format = raw_format::s16le;
};
// Never destroyed: a reader left to finish on its own may still read it at the exit.
raw_setting& setting = *new raw_setting;

struct raw_stream {
    int fd = -1;
    bool fifo = false;
    std::vector<uint8_t> bytes; // read, and the part of a frame left over
};

size_t sample_bytes(raw_format f) {
    switch (f) {
    case raw_format::s16le: return 2;
    case raw_format::u8: return 1;
    default: return 4;
    }
}

float sample_at(raw_format f, const uint8_t* p) {
    switch (f) {
    case raw_format::s16le: return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
    case raw_format::u8: return (float(p[0]) - 128.0f) / 128.0f;
    case raw_format::s32le: {
        uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return float(double(int32_t(u)) / 2147483648.0);
    }
    case raw_format::f32le: {
        uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        float v;
        std::memcpy(&v, &u, 4);
        return std::isfinite(v) ? std::fmax(-1.0f, std::fmin(1.0f, v)) : 0.0f;
    }
    }
    return 0.0f;
}

bool whole_number(const std::string& text, double lowest, double highest, double* value) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end || !(v >= lowest && v <= highest)) return false;
    *value = v;
    return true;
}

bool number_like(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
}

bool channel_count(const std::string& text, double* value) {
    return whole_number(text, 1, most_channels, value) && *value == std::floor(*value);
}

bool format_named(const std::string& text, raw_format* format) {
    const struct {
        const char* word;
        raw_format format;
    } formats[] = {{"s16le", raw_format::s16le}, {"s32le", raw_format::s32le},
                   {"f32le", raw_format::f32le}, {"u8", raw_format::u8}};
    for (const auto& f : formats)
        if (text == f.word) {
            *format = f.format;
            return true;
        }
    return false;
}

void configure_raw(const char* given) {
    std::string text = given;
    const char* form = "raw:PATH:RATE[:CHANNELS[:FORMAT]], FORMAT s16le, s32le, f32le or u8";
    if (text == "-" || text.rfind("-:", 0) == 0)
        machine_setting_error(variable, "raw input cannot be standard input (it is the "
                                        "console): name a FIFO, as %s", form);
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
        size_t colon = text.find(':', at);
        fields.push_back(text.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    // A path may hold colons: RATE is the first field after it that is a number, and what
    // follows is read as CHANNELS and FORMAT, each wrong part named for what it is.
    size_t k = 1;
    while (k < fields.size() && !number_like(fields[k])) ++k;
    raw_setting s;
    double channels = 1.0;
    if (k == fields.size())
        machine_setting_error(variable, "'raw:%s' names no sample rate (%s)", text.c_str(), form);
    if (!whole_number(fields[k], 1, highest_rate, &s.rate))
        machine_setting_error(variable, "'raw:%s': the sample rate '%s' is not 1 to %.0f Hz (%s)",
                              text.c_str(), fields[k].c_str(), highest_rate, form);
    if (k + 1 < fields.size() && !channel_count(fields[k + 1], &channels))
        machine_setting_error(variable, "'raw:%s': the channel count '%s' is not 1 to %d (%s)",
                              text.c_str(), fields[k + 1].c_str(), most_channels, form);
    s.channels = int(channels);
    if (k + 2 < fields.size() && !format_named(fields[k + 2], &s.format))
        machine_setting_error(variable, "'raw:%s': the format '%s' is not one of s16le, s32le, "
                                        "f32le and u8 (%s)",
                              text.c_str(), fields[k + 2].c_str(), form);
    if (k + 3 < fields.size())
        machine_setting_error(variable, "'raw:%s': '%s' after the format is one field too "
                                        "many (%s)", text.c_str(), fields[k + 3].c_str(), form);
    for (size_t i = 0; i < k; ++i) s.path += (i ? ":" : "") + fields[i];
    if (s.path.empty())
        machine_setting_error(variable, "'raw:%s' names no path (%s)", text.c_str(), form);
    setting = s;
}

void* connect_raw(const std::string& path, bool first, double* rate, std::string* why) {
    // Without O_NONBLOCK a FIFO's open waits for its writer; reads are polled, bounded.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    struct stat st{};
    fstat(fd, &st);
    if (first && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
        close(fd);
        *why = S_ISDIR(st.st_mode) ? "it is a folder"
                                   : "it is a regular file, not a stream: raw input reads a FIFO, "
                                     "a pipe or a character device (an audio file: file:PATH)";
        return nullptr;
    }
    auto r = new raw_stream;
    r->fd = fd;
    r->fifo = S_ISFIFO(st.st_mode);
    *rate = setting.rate;
    return r;
}

long read_raw(void* handle, float* out, size_t frames, std::string* why) {
    auto& r = *static_cast<raw_stream*>(handle);
    pollfd p{r.fd, POLLIN, 0};
    int ready = poll(&p, 1, wait_ms);
    if (ready < 0 && errno != EINTR) {
        *why = std::strerror(errno);
        return -1;
    }
    if (ready <= 0) return 0;
    size_t width = sample_bytes(setting.format) * size_t(setting.channels);
    size_t kept = r.bytes.size();
    r.bytes.resize(kept + frames * width);
    ssize_t n = read(r.fd, r.bytes.data() + kept, frames * width - kept);
    if (n < 0) {
        r.bytes.resize(kept);
        if (errno == EAGAIN || errno == EINTR) return 0;
        *why = std::strerror(errno);
        return -1;
    }
    r.bytes.resize(kept + size_t(n));
    if (n == 0) {
        // The writer closed. A FIFO opened anew waits for the next one (without a writer it
        // would poll as ended for ever); a pipe or a device has ended.
        if (!r.fifo) {
            *why = "the stream ended";
            return -1;
        }
        int fd = open(setting.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *why = std::strerror(errno);
            return -1;
        }
        close(r.fd);
        r.fd = fd;
        r.bytes.clear(); // a new writer starts on a frame of its own
        return 0;
    }
    size_t whole = r.bytes.size() / width;
    for (size_t i = 0; i < whole; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < setting.channels; ++k)
            sum += sample_at(setting.format, r.bytes.data() + i * width + size_t(k) * sample_bytes(setting.format));
        out[i] = sum / float(setting.channels);
    }
    r.bytes.erase(r.bytes.begin(), r.bytes.begin() + long(whole * width));
    return long(whole);
}

void disconnect_raw(void* handle) {
    auto r = static_cast<raw_stream*>(handle);
    close(r->fd);
    delete r;
}

const live_device raw_device = {
    .verb = "raw input from",
    .connect = connect_raw,
    .read = read_raw,
    .disconnect = disconnect_raw,
    // A writer may write as fast as it can (sox into a FIFO): it is read at its rate.
    .paced_by_reader = true,
    .pause_said = "waits for its writer (the input is silent meanwhile)",
    .resume_said = "has samples again",
};

std::string message_name() { return "'" + setting.path + "'"; }

void open_raw() {
    std::string why = live_open(raw_device, setting.path, message_name());
    if (!why.empty())
        machine_setting_error(variable, "cannot read raw input from %s: %s", message_name().c_str(),
                              why.c_str());
}

void read_raw_block(double, double, float* out, int n) { live_read(out, n); }
} // namespace

const board_input_source raw_input = {
    .configure = configure_raw,
    .open = open_raw,
    .close = live_close,
    .begin = live_begin,
    .ready = live_ready,
    .known_ahead = live_known_ahead,
    .read = read_raw_block,
    .note_late = live_note_late,
    .report = live_report,
};
