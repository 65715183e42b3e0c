// The machine's own end of its host record, and the services below every device.
#include "machine.h"
#include "machine_hooks.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {
const char* program_name = "pc";

void nothing() {}
void nothing_said(const char*) {}
// With no host, no key can ever arrive: a blocking read would wait for ever.
void no_host_key() {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: no key can arrive: the machine has no host\n", program_name);
    _exit(3);
}
void standard_output(const char* bytes, size_t length) { std::fwrite(bytes, 1, length, stdout); }
bool standard_input_line(std::string& line) {
    line.clear();
    int c;
    while ((c = std::getchar()) != EOF) {
        line.push_back(char(c));
        if (c == '\n') break;
    }
    return !line.empty();
}
int64_t still_clock() { return 0; }
void no_sleep(int64_t) {}
void end_interrupted() { _exit(130); }
void no_block_watcher(const uint16_t*, double, double) {}
} // namespace

machine_hooks machine_host = {
    .poll = nothing,
    .present_now = nothing,
    .screen_left = nothing,
    .live_display = nothing_said,
    .keys_test = nothing,
    .keys_wait = no_host_key,
    .console_output = standard_output,
    .console_read_line = standard_input_line,
    .clock_ns = still_clock,
    .sleep_until_ns = no_sleep,
    .pace_thread = nothing,
    .block_done = no_block_watcher,
    .interrupt = end_interrupted,
};

const char* machine_program_name() { return program_name; }
void machine_set_program_name(const char* name) { program_name = name; }

void machine_poll() { machine_host.poll(); }
void machine_present_now() { machine_host.present_now(); }
void machine_live_display(const char* what) { machine_host.live_display(what); }

void machine_interrupt() {
    machine_host.interrupt();
    _exit(130); // a hook that came back
}
