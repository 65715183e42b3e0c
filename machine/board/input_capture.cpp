// Live capture from the sound server through libpulse-simple: the server's default source or
// a source by name (SINK.monitor records what a sink plays). A background reader takes the
// server's samples as they come, resamples them with libsoxr to the board's sample rate and
// keeps the latest in a ring; acquisitions take their samples from the ring, never waiting
// on the server themselves.
#include "board/input.h"
#include "pc/machine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <soxr.h>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr uint32_t capture_rate = 48000;
constexpr size_t fragment_frames = 480; // 10 ms
constexpr size_t ring_size = size_t(1) << 17;

pa_simple* stream = nullptr;
std::thread reader;
std::atomic<bool> stopping{false};
std::atomic<double> wanted_rate{0.0};

std::mutex ring_lock;
std::condition_variable ring_changed;
std::vector<float> ring(ring_size);
uint64_t ring_total = 0;   // samples at ring_rate since that rate was set
double ring_rate = 0.0;
bool reader_ended = false;
bool reader_done = false;  // the thread has left its loop
uint64_t begin_total = 0;  // ring_total at the acquisition's start

void read_loop(pa_simple* source) {
    soxr_t resampler = nullptr;
    double resampler_rate = 0.0;
    std::vector<float> fragment(fragment_frames);
    std::vector<float> resampled;
    while (!stopping.load()) {
        int error = 0;
        if (pa_simple_read(source, fragment.data(), fragment.size() * sizeof(float), &error) < 0) {
            std::fprintf(stderr, "%s: DSPBOARD_INPUT: capture stopped: %s\n",
                         machine_program_name(), pa_strerror(error));
            break;
        }
        double rate = wanted_rate.load();
        if (rate <= 0.0) continue; // no acquisition yet: the samples are dropped
        if (rate != resampler_rate) {
            if (resampler) soxr_delete(resampler);
            soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            soxr_error_t e = nullptr;
            resampler = soxr_create(capture_rate, rate, 1, &e, &io, &quality, nullptr);
            resampler_rate = rate;
            std::lock_guard<std::mutex> hold(ring_lock);
            ring_total = 0;
            ring_rate = e ? 0.0 : rate;
            if (e) {
                resampler = nullptr;
                continue;
            }
        }
        if (!resampler) continue;
        resampled.resize(size_t(double(fragment_frames) * rate / capture_rate) + 64);
        size_t done = 0;
        soxr_process(resampler, fragment.data(), fragment_frames, nullptr, resampled.data(),
                     resampled.size(), &done);
        std::lock_guard<std::mutex> hold(ring_lock);
        for (size_t i = 0; i < done; ++i) ring[(ring_total + i) % ring_size] = resampled[i];
        ring_total += done;
        ring_changed.notify_all();
    }
    if (resampler) soxr_delete(resampler);
    std::lock_guard<std::mutex> hold(ring_lock);
    reader_ended = true;
    reader_done = true;
    ring_changed.notify_all();
}
} // namespace

void capture_open(const char* source) {
    pa_sample_spec format{PA_SAMPLE_FLOAT32NE, capture_rate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(fragment_frames * sizeof(float));
    int error = 0;
    stream = pa_simple_new(nullptr, machine_program_name(), PA_STREAM_RECORD, source,
                           "DSP board input", &format, nullptr, &attr, &error);
    if (!stream)
        machine_setting_error("DSPBOARD_INPUT", "cannot capture from %s%s%s: %s",
                              source ? "source '" : "the sound server's default source",
                              source ? source : "", source ? "'" : "", pa_strerror(error));
    stopping = false;
    wanted_rate = 0.0;
    ring_total = 0;
    ring_rate = 0.0;
    reader_ended = false;
    reader_done = false;
    reader = std::thread(read_loop, stream);
}

void capture_close() {
    if (!stream) return;
    stopping = true;
    // The reader leaves its loop after the fragment in hand, 10 ms at most while the server
    // delivers. A server that has stopped delivering keeps it: then it is left to the exit.
    std::unique_lock<std::mutex> hold(ring_lock);
    bool done = ring_changed.wait_for(hold, std::chrono::milliseconds(500), [] { return reader_done; });
    hold.unlock();
    if (done) {
        reader.join();
        pa_simple_free(stream);
    } else {
        reader.detach();
    }
    stream = nullptr;
}

void capture_begin(double rate) {
    wanted_rate = rate;
    std::lock_guard<std::mutex> hold(ring_lock);
    begin_total = ring_rate == rate ? ring_total : 0;
}

bool capture_ready(bool fast) {
    std::lock_guard<std::mutex> hold(ring_lock);
    if (reader_ended) return true; // nothing more will come
    if (ring_rate != wanted_rate.load()) return false;
    // Fast pace takes the latest samples at once; realtime those that came after the start.
    return ring_total >= (fast ? 0 : begin_total) + 512;
}

void capture_read(float* out, int n) {
    std::lock_guard<std::mutex> hold(ring_lock);
    uint64_t have = ring_rate == wanted_rate.load() ? ring_total : 0;
    uint64_t count = std::min<uint64_t>(std::min<uint64_t>(have, uint64_t(n)), ring_size);
    int pad = n - int(count);
    for (int i = 0; i < pad; ++i) out[i] = 0.0f;
    for (uint64_t i = 0; i < count; ++i) out[pad + int(i)] = ring[(have - count + i) % ring_size];
}
