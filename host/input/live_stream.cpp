// The live stream that the server's capture, ALSA capture and raw input share.
//
// A background reader takes the device's frames in fragments of about 4 ms, resamples them
// to the board's sample rate (live_resampler.h: nothing held back) and keeps them in a ring.
// Every sample gets a delivery time on the host's clock: its place on the stream's own sample
// clock, moved later by the most that a fragment has lately arrived behind that clock (and by
// the resampler's look ahead, at most a board sample period). A block started at t takes the
// 512 samples delivered from t on; as long as the device keeps its pace they are all in by
// t + 512 sample periods, so live blocks keep the board's pace as generated ones do. The
// acquisitions never wait on the device themselves.
//
// The device can go away (ends, fails or stalls) and come back: the reader reconnects,
// standard error says so once each way, and the blocks meanwhile are silent and counted.
#include "input/live_stream.h"
#include "machine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "clock/clock.h"
#include "input/live_resampler.h"

namespace {
constexpr double fragment_seconds = 0.004;
constexpr size_t ring_size = size_t(1) << 17;          // board samples
constexpr double history_seconds = 10.9;               // device frames kept
constexpr int64_t bucket_ns = 250000000;               // arrival history: 8 quarter seconds
constexpr int bucket_count = 8;
constexpr int64_t silent_lost_ns = 500000000;          // nothing due came this long: lost
constexpr int64_t first_fragment_ns = 3000000000;      // a server's first fragment may take 1.5 s
constexpr int64_t open_limit_ms = 5000;                // longest wait for the first connection
constexpr int retry_ms = 100;
constexpr int64_t reader_lead_ns = 8000000;            // how far a clockless device may run ahead
// Fragments that came this late for two seconds on end mean that the stream lost frames (the
// server's buffer overran, or a stalled server skipped time): the stream clock moves on.
constexpr int64_t drop_period_ns = 2000000000;
constexpr int64_t drop_step_ns = 200000000;

struct live_state {
    const live_device* device = nullptr;
    std::string name;        // for messages: "source 'X'", "the default source", "'PATH'"
    std::string source;
    std::atomic<bool> stopping{false};
    std::atomic<double> wanted_rate{0.0};

    std::mutex lock;
    std::condition_variable changed;
    // Board samples, at ring_rate, counted since the resampler of this epoch began.
    std::vector<float> ring = std::vector<float>(ring_size);
    uint64_t ring_total = 0;
    double ring_rate = 0.0;
    uint64_t epoch = 0;          // grows whenever the ring starts anew
    int64_t ring_base_ns = 0;    // the stream clock's time of board sample 0
    int64_t lookahead_ns = 0;    // how long the resampler holds a sample back
    // The latest fragment arrivals behind the stream clock, per quarter second.
    int64_t bucket_index[bucket_count] = {};
    int64_t bucket_late[bucket_count] = {};
    int64_t last_arrival_ns = 0; // or the time the stream opened, before its first fragment
    int64_t delivered_until_ns = 0; // the stream clock's time of the end of what came
    bool ever_arrived = false;
    int64_t first_arrival_ns = 0; // of this stream
    uint64_t overruns = 0;       // times the device dropped frames
    // The most that a frame's delivery time has been after its arrival, at ring_rate.
    int64_t largest_delay_ns = 0;
    bool lost = false;           // said on standard error; cleared (and said) when back
    bool lost_quietly = false;   // a first wait the device has said itself: its end not said
    bool done = false;           // the reader has left
    bool ended = false;          // the device's stream has ended for good (live_device::ends)
    // Taken in order (live_device::in_order_when_fast): the ring sample the next block begins
    // with, and where that lies among the device's frames.
    uint64_t ordered_next = 0;
    double ring_first_frame = 0.0; // the device frame of ring sample 0
    double ring_in_rate = 0.0;     // the device's rate that the ring was made from
    double ordered_frame = 0.0;
};

std::shared_ptr<live_state> live;

// The board's side: the acquisition in hand and what went wrong since the last report.
double block_rate = 0.0;
int64_t block_start_ns = 0;
uint64_t block_epoch = UINT64_MAX;
int64_t block_first = -1;         // its first board sample in the ring; -1: not placed yet
uint64_t late_blocks = 0, lost_blocks = 0, overrun_blocks = 0;
uint64_t overruns_said = 0; // of the stream's overruns

// The most a fragment arrived behind the stream clock lately (0 before any).
int64_t arrival_offset(const live_state& s) {
    int64_t newest = *std::max_element(s.bucket_index, s.bucket_index + bucket_count);
    // It may be less than 0: a stream that began with a burst of what the device held runs
    // ahead of its clock.
    int64_t most = INT64_MIN;
    for (int i = 0; i < bucket_count; ++i)
        if (s.bucket_index[i] > 0 && s.bucket_index[i] > newest - bucket_count)
            most = std::max(most, s.bucket_late[i]);
    return most == INT64_MIN ? 0 : most;
}

void note_arrival(live_state& s, int64_t late, int64_t now) {
    int64_t index = now / bucket_ns;
    int slot = int(index % bucket_count);
    if (s.bucket_index[slot] != index) {
        s.bucket_index[slot] = index;
        s.bucket_late[slot] = late;
    }
    s.bucket_late[slot] = std::max(s.bucket_late[slot], late);
}

void say(const live_state& s, const char* what, const char* why) {
    std::fprintf(stderr, "%s: %s: %s%s%s %s%s%s\n", machine_program_name(),
                 machine_setting_name("DSPBOARD_INPUT"), s.device->verb,
                 *s.device->verb ? " " : "", s.name.c_str(), what,
                 why ? ": " : "", why ? why : "");
}

bool in_order(const live_state& s) { return s.device->in_order_when_fast && board_pace_fast(); }

size_t fragment_of(double in_rate) { return std::max<size_t>(size_t(in_rate * fragment_seconds), 1); }

// The reader's own resampling state, for the stream in hand.
struct resampling {
    double in_rate;
    live_resampler resampler;
    double rate = 0.0; // of the resampler; 0 before the first
    std::vector<float> history; // device frames
    uint64_t frames = 0;         // device frames read since the stream (re)started
    int64_t clock_origin_ns = 0; // the host's time of the stream clock's 0 (first arrival)
    int64_t period_start_ns = 0; // the least lateness in the current two seconds
    int64_t period_least_ns = INT64_MAX;
    // Until then the frames are those that waited while a rate was started: how late they
    // come is the reader's, not the device's.
    int64_t settle_until_ns = 0;
    std::vector<float> out;

    explicit resampling(double device_rate)
        : in_rate(device_rate), history(size_t(device_rate * history_seconds) + 1) {}
    int64_t stream_ns(uint64_t n) const { return int64_t(double(n) * 1e9 / in_rate); }
};

// A new resampler for the rate, started far enough in the past (from the frames kept) that
// a block started now finds its samples: the ring starts anew.
void start_rate(live_state& s, resampling& r, double rate) {
    int64_t began = host_clock_ns();
    r.rate = rate;
    int64_t lookahead = live_resampler_lookahead(r.in_rate, fragment_of(r.in_rate), rate);
    int64_t late;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        late = std::max<int64_t>(arrival_offset(s), 0);
    }
    // Before the stream's first frame the input counts as silent, so that a young stream's
    // first block is on time too, its start silent. The frames before those wanted fill the
    // filter, as far as they were kept.
    uint64_t wanted = uint64_t(double(lookahead + late) * r.in_rate / 1e9 + r.in_rate / 2);
    bool ordered = in_order(s);
    if (ordered) {
        // Taken in order, the ring begins where the board stands in the stream.
        std::lock_guard<std::mutex> hold(s.lock);
        wanted = r.frames - std::min<uint64_t>(uint64_t(s.ordered_frame), r.frames);
        // At most a ring's worth (a higher rate started with much kept skips the oldest).
        double fits = double(ring_size / 2) * r.in_rate / rate;
        wanted = std::min<uint64_t>(wanted, uint64_t(fits));
    }
    wanted = std::min<uint64_t>(wanted, r.history.size());
    live_resampler_start(r.resampler, r.in_rate, rate);
    uint64_t filling = std::min<uint64_t>(r.resampler.taps, r.history.size() - wanted);
    uint64_t fed = filling + wanted;
    live_resampler_place(r.resampler, double(filling));
    uint64_t kept = std::min<uint64_t>(fed, r.frames);
    std::vector<float> past(fed, 0.0f);
    for (uint64_t i = 0; i < kept; ++i)
        past[fed - kept + i] = r.history[(r.frames - kept + i) % r.history.size()];
    r.out.clear();
    live_resampler_take(r.resampler, past.data(), past.size(), r.out);
    size_t made = r.out.size();
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.epoch;
    s.ring_rate = rate;
    s.ring_total = 0;
    s.ring_base_ns = r.clock_origin_ns + r.stream_ns(r.frames) - r.stream_ns(wanted);
    s.lookahead_ns = lookahead;
    s.largest_delay_ns = 0;
    for (size_t i = 0; i < made && i < ring_size; ++i) s.ring[i] = r.out[i];
    s.ring_total = std::min(made, ring_size);
    s.ordered_next = 0;
    s.ring_first_frame = double(r.frames - wanted);
    s.ring_in_rate = r.in_rate;
    if (!ordered) s.ordered_frame = s.ring_first_frame;
    s.changed.notify_all();
    int64_t ended = host_clock_ns();
    r.settle_until_ns = ended + (ended - began) + 2000000;
}

// A new clock for the stream (a new connection, or frames again after a loss): the ring and
// the arrivals start anew.
void restart_clock(live_state& s, std::unique_ptr<resampling>& r, double in_rate) {
    r = std::make_unique<resampling>(in_rate);
    std::lock_guard<std::mutex> hold(s.lock);
    std::fill(s.bucket_index, s.bucket_index + bucket_count, 0);
    std::fill(s.bucket_late, s.bucket_late + bucket_count, 0);
    s.ring_rate = 0.0;
    ++s.epoch;
    s.ever_arrived = false;
    s.last_arrival_ns = host_clock_ns();
}

// Frames in: their arrival noted, kept, resampled into the ring.
void take_frames(live_state& s, resampling& r, const float* frames, size_t n) {
    int64_t now = host_clock_ns();
    if (r.frames == 0) r.clock_origin_ns = now - r.stream_ns(n);
    for (size_t i = 0; i < n; ++i) r.history[(r.frames + i) % r.history.size()] = frames[i];
    // How late the first of these frames came, on the stream clock.
    int64_t late = now - (r.clock_origin_ns + r.stream_ns(r.frames));
    r.frames += n;
    bool settling = now < r.settle_until_ns;
    if (!settling) r.period_least_ns = std::min(r.period_least_ns, late);
    int64_t dropped = 0;
    if (now - r.period_start_ns >= drop_period_ns) {
        if (r.period_start_ns > 0 && r.period_least_ns > drop_step_ns) {
            dropped = r.period_least_ns;
            r.clock_origin_ns += dropped;
            late -= dropped;
        }
        r.period_start_ns = now;
        r.period_least_ns = INT64_MAX;
    }
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (dropped) {
            ++s.overruns;
            s.ring_base_ns += dropped;
            std::fill(s.bucket_index, s.bucket_index + bucket_count, 0);
        }
        if (!settling) note_arrival(s, late, now);
        s.last_arrival_ns = now;
        s.delivered_until_ns = r.clock_origin_ns + r.stream_ns(r.frames);
        if (!s.ever_arrived) s.first_arrival_ns = now;
        s.ever_arrived = true;
    }
    double rate = s.wanted_rate.load();
    if (rate <= 0.0) return; // no acquisition yet: the frames are only kept
    if (rate != r.rate) {
        start_rate(s, r, rate); // these frames are the last of those it starts from
        return;
    }
    r.out.clear();
    live_resampler_take(r.resampler, frames, n, r.out);
    size_t made = r.out.size();
    std::lock_guard<std::mutex> hold(s.lock);
    for (size_t i = 0; i < made; ++i) s.ring[(s.ring_total + i) % ring_size] = r.out[i];
    s.ring_total += made;
    // The last of these frames is delivered at its place on the stream clock, moved later as
    // place_block moves it.
    int64_t delay = r.clock_origin_ns + r.stream_ns(r.frames) + s.lookahead_ns +
                    arrival_offset(s) + s.device->delivery_margin_ns - now;
    s.largest_delay_ns = std::max(s.largest_delay_ns, delay);
    s.changed.notify_all();
}

bool rest(live_state& s, int64_t ns) {
    std::unique_lock<std::mutex> hold(s.lock);
    return !s.changed.wait_for(hold, std::chrono::nanoseconds(ns), [&] { return s.stopping.load(); });
}

void say_back(live_state& s) {
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.lost) return;
    s.lost = false;
    if (s.lost_quietly) s.lost_quietly = false;
    else say(s, s.device->resume_said ? s.device->resume_said : "is back", nullptr);
}

// Taken in order, the reader waits until the board's rate is known, and then while the ring
// (or, while a new rate is started, the frames kept) has no room for another fragment that the
// board has not taken; false once the stream is to stop.
bool wait_for_board(live_state& s, const resampling& r, size_t fragment) {
    std::unique_lock<std::mutex> hold(s.lock);
    auto room = [&] {
        if (s.stopping.load() || !in_order(s)) return true;
        // Nothing is read before the board's rate is known: the writer waits.
        if (s.wanted_rate.load() <= 0.0) return false;
        if (s.ring_rate > 0.0 && s.ring_rate == s.wanted_rate.load()) {
            uint64_t waiting = s.ring_total > s.ordered_next ? s.ring_total - s.ordered_next : 0;
            double made = double(fragment) * s.ring_rate / r.in_rate + 8.0;
            return double(waiting) + made <= double(ring_size);
        }
        // A new rate is started from the frames kept: they must still hold the board's place.
        double kept = double(r.frames) - s.ordered_frame;
        return kept + 2.0 * double(fragment) <= double(r.history.size());
    };
    while (!room()) s.changed.wait_for(hold, std::chrono::milliseconds(100));
    return !s.stopping.load();
}

void read_loop(std::shared_ptr<live_state> stream, void* handle, double in_rate) {
    live_state& s = *stream;
    const live_device& device = *s.device;
    host_pace_thread(); // a fragment taken late is a block finished late
    live_resampler_prepare(); // while the device starts to deliver
    // A device that learns its rate from the stream gives no frames before it: a stand-in
    // rate until then.
    constexpr double unknown_rate = 48000.0;
    auto r = std::make_unique<resampling>(in_rate > 0.0 ? in_rate : unknown_rate);
    std::vector<float> fragment(fragment_of(r->in_rate));
    std::string why;
    uint64_t device_drops = 0; // of this connection, counted so far
    while (!s.stopping.load()) {
        if (in_rate > 0.0 && !wait_for_board(s, *r, fragment.size())) break;
        long got = handle ? device.read(handle, fragment.data(), fragment.size(), &why) : -1;
        if (handle && device.drops) { // the device's own drops, as the stream's
            uint64_t drops = device.drops(handle);
            std::lock_guard<std::mutex> hold(s.lock);
            s.overruns += drops > device_drops ? drops - device_drops : 0;
            device_drops = drops;
        }
        if (got == 0 && in_rate <= 0.0 && device.rate_of) {
            double known = device.rate_of(handle);
            if (known > 0.0) {
                in_rate = known;
                fragment.assign(fragment_of(in_rate), 0.0f);
                restart_clock(s, r, in_rate);
            }
            continue;
        }
        if (got > 0) {
            bool was_lost;
            {
                std::lock_guard<std::mutex> hold(s.lock);
                was_lost = s.lost;
            }
            // After a pause or a stall the frames are those of a new stretch: its own clock.
            if (was_lost && r->frames > 0) restart_clock(s, r, in_rate);
            say_back(s);
            take_frames(s, *r, fragment.data(), size_t(got));
            if (device.paced_by_reader && !in_order(s)) {
                int64_t ahead = r->clock_origin_ns + r->stream_ns(r->frames) - host_clock_ns();
                if (ahead > reader_lead_ns && !rest(s, ahead - reader_lead_ns)) break;
            }
            continue;
        }
        if (got == 0) continue;
        if (s.stopping.load()) break;
        if (device.ends) {
            std::lock_guard<std::mutex> hold(s.lock);
            s.ended = true;
            say(s, why.c_str(), nullptr);
            break;
        }
        if (handle) {
            // The device has gone (or failed): said once, then retried.
            device.disconnect(handle);
            handle = nullptr;
            std::lock_guard<std::mutex> hold(s.lock);
            if (!s.lost) say(s, "is lost", why.c_str());
            s.lost = true;
        }
        if (!rest(s, int64_t(retry_ms) * 1000000)) break;
        handle = device.connect(s.source, false, &in_rate, &why); // may block while a stopped server holds it
        if (handle) {
            device_drops = 0;
            fragment.assign(fragment_of(in_rate), 0.0f);
            restart_clock(s, r, in_rate);
        }
    }
    if (handle) device.disconnect(handle);
    std::lock_guard<std::mutex> hold(s.lock);
    s.done = true;
    s.changed.notify_all();
}

// The block's first sample in the ring: the first delivered at or after its start strobe.
// False while the ring holds another rate (the reader is starting it).
bool place_block(live_state& s) {
    if (s.ring_rate != block_rate || s.ring_rate <= 0.0) return false;
    if (block_first >= 0 && block_epoch == s.epoch) return true;
    int64_t delivered =
        s.ring_base_ns + s.lookahead_ns + arrival_offset(s) + s.device->delivery_margin_ns;
    double first = std::ceil(double(block_start_ns - delivered) * block_rate / 1e9);
    block_first = int64_t(std::max(first, 0.0));
    block_epoch = s.epoch;
    return true;
}

int64_t resume_said_ns = 0; // the latest resume after a stop of the program that was said

// The device is lost when the reader says so, or when nothing came for half a second that
// was due by then: a device that delivers in bursts is lost only once a burst is overdue. A
// program that was stopped (SIGSTOP, Ctrl Z) took nothing meanwhile: its silence is not the
// device's, and it is said once how long the stop was.
bool source_lost(live_state& s, int64_t now) {
    int64_t resumed = host_resumed_ns();
    if (resumed != resume_said_ns) {
        resume_said_ns = resumed;
        int64_t stopped = host_stopped_ns();
        if (stopped > silent_lost_ns / 5) { // a SIGCONT with no stop before it is not said
            char why[64];
            std::snprintf(why, sizeof why, "the program was stopped for %.1f s",
                          double(stopped) / 1e9);
            say(s, "goes on", why);
        }
        s.last_arrival_ns = std::max(s.last_arrival_ns, resumed);
        s.delivered_until_ns = std::max(s.delivered_until_ns, resumed);
    }
    if (s.lost) return true;
    int64_t silent = s.ever_arrived ? silent_lost_ns : first_fragment_ns;
    int64_t due = s.ever_arrived ? s.delivered_until_ns + std::max<int64_t>(arrival_offset(s), 0)
                                 : s.last_arrival_ns;
    if (now - s.last_arrival_ns > silent && now - due > silent) {
        s.lost = true;
        // A device that ends (a file's stream) has said at its start that it waits.
        s.lost_quietly = s.device->ends && !s.ever_arrived;
        if (s.lost_quietly) return true;
        if (s.device->pause_said) say(s, s.device->pause_said, nullptr);
        else
            say(s, "is lost", s.ever_arrived ? "no samples for half a second"
                                             : "no samples in the three seconds since it opened");
    }
    return s.lost;
}
} // namespace

void live_delay_restart() {
    if (!live) return;
    std::lock_guard<std::mutex> hold(live->lock);
    live->largest_delay_ns = 0;
}

live_delay live_delay_now() {
    if (!live) return {};
    std::lock_guard<std::mutex> hold(live->lock);
    return {live->ring_rate, live->lookahead_ns, live->largest_delay_ns};
}

std::string live_open(const live_device& device, const std::string& source, const std::string& name) {
    live_close();
    auto s = std::make_shared<live_state>();
    s->device = &device;
    s->source = source;
    s->name = name;
    // The connection is made on a thread of its own, so that a device that accepts and then
    // never answers (a stopped or hung server) cannot keep the program waiting.
    struct answer_type {
        void* handle;
        double rate;
        std::string why;
    };
    auto attempt = std::make_shared<std::promise<answer_type>>();
    std::future<answer_type> answer = attempt->get_future();
    std::thread([s, attempt] {
        host_pace_thread(); // a client library's own thread, started here, inherits it
        std::string why;
        double rate = 0.0;
        void* handle = s->device->connect(s->source, true, &rate, &why);
        attempt->set_value({handle, rate, why});
    }).detach();
    if (answer.wait_for(std::chrono::milliseconds(open_limit_ms)) != std::future_status::ready)
        return "it does not answer (waited " + std::to_string(open_limit_ms / 1000) + " s)";
    auto [handle, rate, why] = answer.get();
    if (!handle) return why.empty() ? "it cannot be opened" : why;
    s->last_arrival_ns = host_clock_ns();
    resume_said_ns = host_resumed_ns();
    live = s;
    overruns_said = 0;
    block_first = -1;
    block_rate = 0.0;
    std::thread(read_loop, s, handle, rate).detach();
    return "";
}

void live_close() {
    if (!live) return;
    std::shared_ptr<live_state> s = live;
    live.reset();
    s->stopping = true;
    // The reader leaves after the fragment in hand, a few ms while the device delivers. One
    // held by a device that has stopped delivering is left to finish on its own: it keeps
    // its stream's state alive by itself.
    std::unique_lock<std::mutex> hold(s->lock);
    s->changed.notify_all();
    s->changed.wait_for(hold, std::chrono::milliseconds(500), [&] { return s->done; });
}

void live_begin(double rate, int64_t start_ns) {
    if (!live) return;
    live->wanted_rate = rate;
    std::lock_guard<std::mutex> hold(live->lock);
    block_rate = rate;
    block_start_ns = start_ns;
    block_first = -1;
    place_block(*live);
    live->changed.notify_all(); // a reader that waits for the board's rate
}

bool live_known_ahead() { return false; }

bool live_ready(bool fast) {
    if (!live) return true;
    live_state& s = *live;
    std::lock_guard<std::mutex> hold(s.lock);
    if (in_order(s)) {
        if (s.done) return true;
        return s.ring_rate == block_rate && s.ring_rate > 0.0 &&
               s.ring_total >= s.ordered_next + 512;
    }
    if (s.done || source_lost(s, host_clock_ns())) return true; // nothing (more) will come
    if (!place_block(s)) return false;
    // Fast pace takes the latest samples at once; realtime those delivered from the start.
    return s.ring_total >= uint64_t(fast ? 0 : block_first) + 512;
}

void live_read(float* out, int n) {
    std::fill(out, out + n, 0.0f);
    if (!live) return;
    live_state& s = *live;
    std::lock_guard<std::mutex> hold(s.lock);
    if (in_order(s)) {
        // The next n samples (silence where none came: a stalled writer skips them); nothing
        // of the board's pace is counted, as it is the stream's own.
        if (s.ring_rate != block_rate || s.ring_rate <= 0.0) return;
        if (s.ring_total > s.ordered_next + ring_size) s.ordered_next = s.ring_total - uint64_t(n);
        for (int i = 0; i < n; ++i) {
            uint64_t at = s.ordered_next + uint64_t(i);
            if (at < s.ring_total) out[i] = s.ring[at % ring_size];
        }
        s.ordered_next += uint64_t(n);
        s.ordered_frame =
            s.ring_first_frame + double(s.ordered_next) * s.ring_in_rate / s.ring_rate;
        s.changed.notify_all();
        return;
    }
    if (s.ended) return; // silent from the stream's end, and said so
    bool placed = place_block(s);
    if (!placed || s.lost || s.done) {
        // A writer's pause is no loss: said once, and not counted.
        if (!(s.lost && s.device->pause_said)) ++lost_blocks;
        return;
    }
    uint64_t have = s.ring_total;
    if (board_pace_fast()) {
        // The latest samples; fewer than n only right after the start.
        uint64_t count = std::min<uint64_t>(have, uint64_t(n));
        for (uint64_t i = 0; i < count; ++i)
            out[uint64_t(n) - count + i] = s.ring[(have - count + i) % ring_size];
        return;
    }
    uint64_t first = uint64_t(block_first);
    if (have > first + ring_size) {
        // The block waited so long that the ring has overwritten it: the latest instead.
        ++overrun_blocks;
        first = have - uint64_t(n);
    }
    uint64_t count = have > first ? std::min<uint64_t>(have - first, uint64_t(n)) : 0;
    if (count < uint64_t(n)) ++lost_blocks; // given up waiting: what came, then silence
    for (uint64_t i = 0; i < count; ++i) out[i] = s.ring[(first + i) % ring_size];
}

void live_note_late() {
    // A block that waited for a new stream's first fragment (a server may take a second to
    // start delivering) waited for the input to begin, not for samples that came late.
    if (!live) return;
    std::lock_guard<std::mutex> hold(live->lock);
    if (live->ever_arrived && live->first_arrival_ns < block_start_ns) ++late_blocks;
}

void live_report() {
    uint64_t overruns = 0;
    if (live) {
        std::lock_guard<std::mutex> hold(live->lock);
        overruns = live->overruns - overruns_said;
        overruns_said = live->overruns;
    }
    if (late_blocks + lost_blocks + overrun_blocks + overruns == 0) return;
    std::string parts;
    auto add = [&](uint64_t count, const char* what) {
        if (!count) return;
        if (!parts.empty()) parts += ", ";
        parts += std::to_string(count) + " " + what;
    };
    add(late_blocks, late_blocks == 1 ? "block late" : "blocks late");
    add(lost_blocks, lost_blocks == 1 ? "block lost" : "blocks lost");
    add(overrun_blocks, overrun_blocks == 1 ? "block overwritten in the capture buffer"
                                            : "blocks overwritten in the capture buffer");
    add(overruns, overruns == 1 ? "drop of frames in the capture stream (the device's buffer overran)"
                                : "drops of frames in the capture stream (the device's buffer overran)");
    std::fprintf(stderr, "%s: %s: live input in this run: %s\n", machine_program_name(),
                 machine_setting_name("DSPBOARD_INPUT"), parts.c_str());
    late_blocks = lost_blocks = overrun_blocks = 0;
}
