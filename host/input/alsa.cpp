// Capture straight from an ALSA device through libasound (capture:alsa:DEVICE, for example
// alsa:default, alsa:hw:1,0, alsa:plughw:CARD=Device), with no sound server: at a rate and
// in a sample format that the device offers, mixed to mono, into the live stream
// (live_stream.cpp), which resamples it to the board's rate. A device that is unplugged is
// lost; the reader opens it again every 100 ms until it is back.
#include "input/input.h"
#include "input/live_stream.h"
#include "machine.h"

#include <alsa/asoundlib.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {
constexpr unsigned wanted_rate = 48000;
constexpr unsigned period_us = 4000;   // fragments of 4 ms, as from a sound server
constexpr unsigned buffer_us = 500000; // what the device holds while the reader is away
constexpr int wait_ms = 100;

struct alsa_capture {
    snd_pcm_t* pcm = nullptr;
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    unsigned channels = 1;
    std::vector<uint8_t> bytes;
};

// libasound writes its own diagnostics to standard error; the stream says why in one line.
void quiet(const char*, int, const char*, int, const char*, ...) {}

void quiet_library() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quiet); });
}

std::string failed(const char* what, int error) {
    return std::string(what) + ": " + snd_strerror(error);
}

void* connect_device(const std::string& device, bool, double* rate, std::string* why) {
    quiet_library();
    auto c = new alsa_capture;
    int e = snd_pcm_open(&c->pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (e < 0) {
        *why = snd_strerror(e);
        delete c;
        return nullptr;
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned r = wanted_rate, period = period_us, buffer = buffer_us;
    // 16 bits first, as the board's words hold no more (and as arecord asks by default);
    // a device that offers only wider samples is read in those.
    const snd_pcm_format_t formats[] = {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S32_LE,
                                        SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_U8};
    e = snd_pcm_hw_params_any(c->pcm, hw);
    if (e >= 0) e = snd_pcm_hw_params_set_access(c->pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    // The device's own rate: the stream's resampler is better than a plugin's.
    if (e >= 0) e = snd_pcm_hw_params_set_rate_resample(c->pcm, hw, 0);
    if (e >= 0) {
        e = -EINVAL;
        for (snd_pcm_format_t f : formats)
            if (snd_pcm_hw_params_test_format(c->pcm, hw, f) == 0) {
                e = snd_pcm_hw_params_set_format(c->pcm, hw, f);
                c->format = f;
                break;
            }
        if (e == -EINVAL) *why = "it offers none of the sample formats S16_LE, S32_LE, FLOAT_LE, U8";
    }
    if (e >= 0) e = snd_pcm_hw_params_set_channels_near(c->pcm, hw, &c->channels);
    if (e >= 0) e = snd_pcm_hw_params_set_rate_near(c->pcm, hw, &r, nullptr);
    if (e >= 0) e = snd_pcm_hw_params_set_period_time_near(c->pcm, hw, &period, nullptr);
    if (e >= 0) e = snd_pcm_hw_params_set_buffer_time_near(c->pcm, hw, &buffer, nullptr);
    if (e >= 0) e = snd_pcm_hw_params(c->pcm, hw);
    if (e >= 0) e = snd_pcm_prepare(c->pcm);
    if (e >= 0) e = snd_pcm_start(c->pcm);
    if (e < 0) {
        if (why->empty()) *why = failed("its settings were refused", e);
        snd_pcm_close(c->pcm);
        delete c;
        return nullptr;
    }
    *rate = r;
    return c;
}

float sample_at(const alsa_capture& c, const uint8_t* p) {
    switch (c.format) {
    case SND_PCM_FORMAT_FLOAT_LE: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case SND_PCM_FORMAT_S32_LE: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return float(double(v) / 2147483648.0);
    }
    case SND_PCM_FORMAT_S16_LE: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return float(v) / 32768.0f;
    }
    default: return (float(*p) - 128.0f) / 128.0f;
    }
}

// Waits at most wait_ms for samples: 1 when they may be read, 0 when none came, or an error
// of the device's poll. Some plugins (PulseAudio's, while its stream starts) keep a
// descriptor readable that has nothing to give, which the library's own wait polls again at
// once: here such a wake-up is followed by a period's nap, so that no wait spins.
int wait_ready(snd_pcm_t* pcm) {
    struct pollfd fds[8];
    int n = snd_pcm_poll_descriptors(pcm, fds, 8);
    if (n <= 0) return n < 0 ? n : -EIO;
    int r = poll(fds, nfds_t(n), wait_ms);
    if (r < 0) return errno == EINTR ? 0 : -errno;
    if (r == 0) return 0;
    unsigned short revents = 0;
    int e = snd_pcm_poll_descriptors_revents(pcm, fds, unsigned(n), &revents);
    if (e < 0) return e;
    if (revents & (POLLIN | POLLERR | POLLNVAL)) return 1; // an error shows in the read
    timespec nap{0, long(period_us) * 1000};
    nanosleep(&nap, nullptr);
    return 0;
}

long read_device(void* handle, float* out, size_t frames, std::string* why) {
    auto& c = *static_cast<alsa_capture*>(handle);
    int e = wait_ready(c.pcm);
    snd_pcm_sframes_t got = e < 0 ? e : 0;
    if (e >= 0) {
        size_t width = size_t(snd_pcm_format_physical_width(c.format) / 8) * c.channels;
        c.bytes.resize(frames * width);
        got = snd_pcm_readi(c.pcm, c.bytes.data(), frames);
        for (snd_pcm_sframes_t i = 0; i < got; ++i) {
            float sum = 0.0f;
            for (unsigned k = 0; k < c.channels; ++k)
                sum += sample_at(c, c.bytes.data() + size_t(i) * width +
                                        k * size_t(snd_pcm_format_physical_width(c.format) / 8));
            out[i] = sum / float(c.channels);
        }
    }
    if (got >= 0 || got == -EAGAIN) return got < 0 ? 0 : long(got);
    if (got == -EPIPE && snd_pcm_prepare(c.pcm) >= 0 && snd_pcm_start(c.pcm) >= 0)
        return 0; // an overrun: the stream's clock finds the frames that were dropped
    if (got == -ESTRPIPE) {
        // Suspended (the machine slept): resumed, or started again.
        int r = snd_pcm_resume(c.pcm);
        if (r == -EAGAIN) return 0;
        if ((r >= 0 || snd_pcm_prepare(c.pcm) >= 0) && snd_pcm_start(c.pcm) >= 0) return 0;
    }
    *why = snd_strerror(int(got));
    return -1;
}

void disconnect_device(void* handle) {
    auto c = static_cast<alsa_capture*>(handle);
    snd_pcm_close(c->pcm);
    delete c;
}

const live_device alsa_device = {
    .verb = "capture from",
    .connect = connect_device,
    .read = read_device,
    .disconnect = disconnect_device,
    // A plugin such as a file fed from a FIFO has no clock: what it gives is read at its rate.
    .paced_by_reader = true,
};

std::string device_name;

std::string message_name(const std::string& device) { return "ALSA device '" + device + "'"; }

void configure_alsa(const char* device) { device_name = device; }

void open_alsa() {
    std::string why = live_open(alsa_device, device_name, message_name(device_name));
    if (!why.empty())
        machine_setting_error("DSPBOARD_INPUT", "cannot capture from %s: %s",
                              message_name(device_name).c_str(), why.c_str());
}

void read_alsa(double, double, float* out, int n) { live_read(out, n); }
} // namespace

const board_input_source alsa_input = {
    .configure = configure_alsa,
    .open = open_alsa,
    .close = live_close,
    .begin = live_begin,
    .ready = live_ready,
    .known_ahead = live_known_ahead,
    .read = read_alsa,
    .note_late = live_note_late,
    .report = live_report,
};

std::string alsa_open_default(const std::string& server_why) {
    std::string why = live_open(alsa_device, "default", message_name("default"));
    if (!why.empty()) return why;
    std::fprintf(stderr, "%s: %s: no sound server answers (%s): capturing from ALSA's "
                         "default device\n",
                 machine_program_name(), machine_setting_name("DSPBOARD_INPUT"),
                 server_why.c_str());
    return "";
}

std::vector<alsa_device_entry> alsa_list_devices() {
    quiet_library();
    std::vector<alsa_device_entry> list;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) return list;
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* description = snd_device_name_get_hint(*h, "DESC");
        char* direction = snd_device_name_get_hint(*h, "IOID"); // null: both ways
        if (name && (!direction || std::strcmp(direction, "Input") == 0) &&
            std::strcmp(name, "null") != 0) {
            std::string d = description ? description : "";
            for (char& ch : d)
                if (ch == '\n') ch = ' ';
            list.push_back({name, d});
        }
        std::free(name);
        std::free(description);
        std::free(direction);
    }
    snd_device_name_free_hint(hints);
    return list;
}
