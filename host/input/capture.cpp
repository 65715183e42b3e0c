// Live capture from the sound server through libpulse-simple: the server's default source or
// a source by name (SINK.monitor records what a sink plays), as 32-bit float mono at 48000 Hz
// (the server mixes down and resamples whatever the source has), in fragments of 4 ms, into
// the live stream (live_stream.cpp). With no server to answer, plain `capture` records from
// ALSA's default device instead (alsa.cpp).
#include "input/input.h"
#include "input/live_stream.h"
#include "machine.h"

#include <algorithm>
#include <cstdio>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <string>

namespace {
constexpr uint32_t capture_rate = 48000;
constexpr size_t fragment_frames = 192; // 4 ms
constexpr int lookup_limit_ms = 5000;

// The source the stream records from: the name given, or the one a special name stands for
// (@DEFAULT_MONITOR@), found at the first connection, before the reader starts. Never
// destroyed: a reader left to finish on its own may still read it at the exit.
std::string& resolved_source = *new std::string;

void* connect_server(const std::string& named, bool first, double* rate, std::string* why) {
    // PipeWire accepts a stream from a source that is not there (and delivers silence): the
    // name is looked up first, once.
    if (first) {
        resolved_source = named;
        std::string missing = named.empty() ? ""
                                            : capture_source_missing(named.c_str(), lookup_limit_ms,
                                                                     &resolved_source);
        if (!missing.empty()) {
            *why = missing;
            return nullptr;
        }
    }
    const std::string& source = resolved_source;
    pa_sample_spec format{PA_SAMPLE_FLOAT32NE, capture_rate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(fragment_frames * sizeof(float));
    int error = 0;
    pa_simple* p = pa_simple_new(nullptr, machine_program_name(), PA_STREAM_RECORD,
                                 source.empty() ? nullptr : source.c_str(), "DSP board input",
                                 &format, nullptr, &attr, &error);
    if (!p) *why = pa_strerror(error);
    *rate = capture_rate;
    return p;
}

long read_server(void* handle, float* out, size_t frames, std::string* why) {
    // A whole fragment at a time: blocks while the server delivers (a stalled server is
    // found lost by the board's side, and the stream's end by the reader).
    frames = std::min(frames, fragment_frames);
    int error = 0;
    if (pa_simple_read(static_cast<pa_simple*>(handle), out, frames * sizeof(float), &error) < 0) {
        *why = pa_strerror(error);
        return -1;
    }
    return long(frames);
}

void disconnect_server(void* handle) { pa_simple_free(static_cast<pa_simple*>(handle)); }

const live_device server_device = {
    .verb = "capture from",
    .connect = connect_server,
    .read = read_server,
    .disconnect = disconnect_server,
};

std::string capture_name; // empty: the default source

void configure_capture(const char* name) { capture_name = name; }

void open_capture() {
    std::string name = capture_name.empty() ? "the sound server's default source"
                                            : "source '" + capture_name + "'";
    std::string why = live_open(server_device, capture_name, name);
    if (why.empty()) return;
    bool silent = why.rfind("it does not answer", 0) == 0; // "it does not answer (waited 5 s)"
    std::string brief = silent ? why.substr(20, why.size() - 21) : why; // "waited 5 s"
    std::string alsa_why = capture_name.empty() ? alsa_open_default(brief) : "";
    if (capture_name.empty() && alsa_why.empty()) return;
    if (silent) why = "the sound server" + why.substr(2);
    if (!alsa_why.empty()) why += " (nor from ALSA's default device: " + alsa_why + ")";
    machine_setting_error("DSPBOARD_INPUT", "cannot capture from %s: %s", name.c_str(), why.c_str());
}

void read_capture(double, double, float* out, int n) { live_read(out, n); }
} // namespace

const board_input_source capture_input = {
    .configure = configure_capture,
    .open = open_capture,
    .close = live_close,
    .begin = live_begin,
    .ready = live_ready,
    .known_ahead = live_known_ahead,
    .read = read_capture,
    .note_late = live_note_late,
    .report = live_report,
};
