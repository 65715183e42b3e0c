// A live stream behind the board's input: what the sound server's capture (capture.cpp), an
// ALSA device (alsa.cpp) and a raw stream of samples (raw.cpp) share. A reader thread takes
// the device's frames as they come, resamples them to the board's rate into a ring and gives
// every board sample a delivery time on the host's clock; the board's side takes a block's
// samples from the ring by those times, and says on standard error when the device goes and
// comes back, and at a run's end what went wrong.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// One kind of live device, as the stream's reader drives it. What a record leaves out is that
// of a device with a clock of its own that is lost when it falls silent.
struct live_device {
    const char* verb; // in messages: "capture from", "raw input from" ("": the name alone)
    // Connects; null with why when it cannot. Sets rate to the rate of its frames, or to 0
    // when the stream itself says it (rate_of). first: the stream's first connection (the one
    // the program waits for at its start).
    void* (*connect)(const std::string& source, bool first, double* rate, std::string* why);
    // Up to frames mono frames into out, waiting at most about 100 ms: the count (0 when
    // nothing came), or -1 with why when the device failed, went away or ended.
    long (*read)(void* handle, float* out, size_t frames, std::string* why);
    void (*disconnect)(void* handle);
    // A device with no clock of its own (a writer that writes as fast as it can, an ALSA
    // file plugin) is read no faster than its rate: the reader waits when it runs ahead.
    bool paced_by_reader = false;
    // What a silence of the device is called: null, it is lost ("is lost: no samples for half
    // a second"); otherwise the word said once instead (a writer that pauses is no fault).
    const char* pause_said = nullptr;
    const char* resume_said = nullptr;
    // The rate of the frames, for a device that learns it from the stream (a sound file's
    // header): 0 until then, when read gives no frames. Null: connect's rate.
    double (*rate_of)(void* handle) = nullptr;
    // A failed read is the stream's end, for good: its why is said once (as the whole line
    // after the name), and the input is silent from there, no block counted as lost.
    bool ends = false;
    // In fast pace the board takes every sample in order, and the reader waits for it (a
    // stream played as fast as it comes, as a file is); otherwise the latest samples.
    bool in_order_when_fast = false;
    // The device's own count of drops since it connected (a JACK server's xruns), counted
    // with the stream's; null: it has none.
    uint64_t (*drops)(void* handle) = nullptr;
    // How much later than the latest lateness of the last two seconds a sample is handed
    // over, for a fragment that comes later still. A device whose fragments arrive with
    // jitter (a sound server's, ALSA's) keeps the 0.3 ms; one that is woken on its server's
    // clock once per period (JACK) needs less.
    int64_t delivery_margin_ns = 300000;
};

// Opens the device (a thread of its own makes the first connection, given up after five
// seconds) and starts the reader: the empty text, or why it cannot. name is for messages.
std::string live_open(const live_device& device, const std::string& source, const std::string& name);
void live_close();
void live_begin(double rate, int64_t start_ns);
bool live_ready(bool fast);
bool live_known_ahead(); // never: a live stream's samples come as they come
void live_read(float* out, int n);
void live_note_late();
void live_report();
// The delay of the stream in hand, from a frame's arrival to its place in a board block: at
// the board rate, the resampler's share and the most seen since that rate began (0 rate:
// none yet). For tests and measurements.
struct live_delay {
    double rate = 0.0;
    int64_t lookahead_ns = 0;
    int64_t largest_ns = 0;
};
live_delay live_delay_now();
void live_delay_restart(); // the most seen counted from now on
