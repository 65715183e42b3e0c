// Input Status 1 (3DAh): bit 3 (and bit 0, display disabled) set during the vertical retrace
// of a 60 Hz frame kept by the host's clock; the retrace lasts 1.2 ms at the start of
// each frame. Every read resets the attribute flip-flop and is a poll point of the machine.
//
// A program waits for the retrace by reading this port in a loop. So that such a loop does not
// burn a host core, a read that sees the same value as the two reads just before it (a loop, not
// a single read) sleeps until shortly before the bit next changes.
#include "machine.h"
#include "machine_hooks.h"
#include "pc/ega_state.h"

namespace {
constexpr uint64_t second_ns = 1000000000;
constexpr uint64_t frames_per_second = 60;
// Reads closer together than this count as one polling loop.
constexpr uint64_t loop_gap_ns = 2000000;
// How long before an edge a polling read wakes: the host's usual timer slack.
constexpr uint64_t wake_early_ns = 50000;

uint64_t host_epoch_ns = 0;

// The host's clock (machine_hooks.h), counted from the moment the adapter took it.
uint64_t host_now() { return uint64_t(machine_host.clock_ns()) - host_epoch_ns; }
void host_sleep_until(uint64_t t) {
    // A signal cuts the sleep short; the polling loop then simply reads again, so the
    // machine sees its poll point at once.
    machine_host.sleep_until_ns(int64_t(t + host_epoch_ns));
}

ega_clock_now clock_now = nullptr;
ega_clock_sleep_until clock_sleep_until = host_sleep_until;
} // namespace

void ega_use_clock(ega_clock_now now, ega_clock_sleep_until sleep_until) {
    if (now && sleep_until) {
        clock_now = now;
        clock_sleep_until = sleep_until;
    } else {
        host_epoch_ns = uint64_t(machine_host.clock_ns());
        clock_now = host_now;
        clock_sleep_until = host_sleep_until;
    }
    ega.status_repeats = 0;
    ega.status_last_ns = 0;
}

// Time in units of 1/60 ns, so that a frame is exactly 1e9 units.
bool ega_in_retrace(uint64_t t) {
    return (t * frames_per_second) % second_ns < ega_retrace_ns * frames_per_second;
}

uint64_t ega_next_retrace_edge(uint64_t t) {
    uint64_t u = t * frames_per_second;
    uint64_t frame_start = u - u % second_ns;
    uint64_t retrace_end = frame_start + ega_retrace_ns * frames_per_second;
    uint64_t edge = u < retrace_end ? retrace_end : frame_start + second_ns;
    return (edge + frames_per_second - 1) / frames_per_second; // first ns at or after the edge
}

uint64_t ega_frame_now() {
    if (!clock_now) ega_use_clock(nullptr, nullptr);
    return clock_now() * frames_per_second / second_ns;
}

uint64_t ega_ns_until_frame(uint64_t frame) {
    if (!clock_now) ega_use_clock(nullptr, nullptr);
    uint64_t at = (frame * second_ns + frames_per_second - 1) / frames_per_second;
    uint64_t now = clock_now();
    return at > now ? at - now : 0;
}

namespace {
uint8_t status_at(uint64_t t) {
    return ega_in_retrace(t) ? ega_status_vertical_retrace | ega_status_display_disabled : 0;
}
} // namespace

uint8_t ega_status_read(uint16_t) {
    if (!clock_now) ega_use_clock(nullptr, nullptr);
    ega.attribute_expects_data = false;
    machine_poll();
    uint64_t now = clock_now();
    uint8_t value = status_at(now);
    bool looping = value == ega.status_last && now - ega.status_last_ns < loop_gap_ns;
    ega.status_repeats = looping ? uint8_t(ega.status_repeats < 2 ? ega.status_repeats + 1 : 2) : 0;
    if (ega.status_repeats >= 2) {
        uint64_t edge = ega_next_retrace_edge(now);
        if (edge - now > wake_early_ns) {
            clock_sleep_until(edge - wake_early_ns);
            now = clock_now();
            uint8_t woken = status_at(now);
            if (woken != value) ega.status_repeats = 0;
            value = woken;
        }
    }
    ega.status_last = value;
    ega.status_last_ns = now;
    return value;
}
