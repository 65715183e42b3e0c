// Capture from a JACK server through libjack (capture:jack[:PORT[,PORT...]]), into the live
// stream (live_stream.cpp), which resamples the server's rate to the board's.
//
// The program is a client named after itself with one input port, "in". Plain capture:jack
// connects it to the server's physical capture ports; named ports are connected instead.
// Several ports are mixed to mono (their mean), and the user may repatch "in" at any time:
// what is connected to it is what the board hears, silence when nothing is. The process
// callback only copies the period into a lock-free ring and wakes the reader; everything
// that talks to the server (connections) is done on the reader's thread.
//
// The server is never started for us (JackNoStartServer): a missing server is a setting
// error, and a server that goes away is lost until one of that name answers again, when the
// wanted ports are connected anew, and again whenever a wanted port appears.
#include "input/input.h"
#include "input/live_stream.h"
#include "machine.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr size_t ring_bytes = size_t(1) << 21; // 2.7 s of frames at 192 kHz
constexpr size_t registration_bytes = 4096;    // port ids that appeared, for the reader
constexpr int wait_ms = 100;
constexpr int list_limit_ms = 3000;

struct jack_capture {
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    jack_ringbuffer_t* frames = nullptr;      // the process callback's, for the reader
    jack_ringbuffer_t* registered = nullptr;  // ids of ports that appeared
    sem_t arrived;                            // posted once a period (and at the server's end)
    double rate = 0.0;
    std::atomic<jack_nframes_t> server_rate{0};
    std::atomic<uint64_t> drops{0};           // the server's xruns, and periods the ring refused
    std::atomic<bool> gone{false};
    char gone_why[160] = {};                  // written before gone is set
};

// The ports the setting names (empty: the physical capture ports), and the messages' name.
std::vector<std::string> wanted_ports;
std::string setting_text;

// libjack writes its own diagnostics to standard error; the stream says why in one line.
void quiet(const char*) {}

void quiet_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(quiet);
        jack_set_info_function(quiet);
    });
}

const char* server_name() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

// ---- The server's threads: nothing here waits, locks or allocates.

int process(jack_nframes_t count, void* arg) {
    auto& c = *static_cast<jack_capture*>(arg);
    auto* in = static_cast<const float*>(jack_port_get_buffer(c.in, count));
    int connected = jack_port_connected(c.in);
    float scale = connected > 1 ? 1.0f / float(connected) : 1.0f; // the mean of the ports
    if (jack_ringbuffer_write_space(c.frames) < count * sizeof(float)) {
        ++c.drops; // the reader is that far behind: the period is dropped
    } else {
        jack_ringbuffer_data_t parts[2];
        jack_ringbuffer_get_write_vector(c.frames, parts);
        size_t done = 0;
        for (const auto& part : parts) {
            auto* out = reinterpret_cast<float*>(part.buf);
            size_t room = part.len / sizeof(float);
            for (size_t i = 0; i < room && done < count; ++i) out[i] = in[done++] * scale;
        }
        jack_ringbuffer_write_advance(c.frames, count * sizeof(float));
    }
    sem_post(&c.arrived);
    return 0;
}

int on_xrun(void* arg) {
    ++static_cast<jack_capture*>(arg)->drops;
    return 0;
}

int on_rate(jack_nframes_t rate, void* arg) {
    static_cast<jack_capture*>(arg)->server_rate = rate;
    return 0;
}

void on_port_registered(jack_port_id_t id, int registered, void* arg) {
    auto& c = *static_cast<jack_capture*>(arg);
    if (registered && jack_ringbuffer_write_space(c.registered) >= sizeof id)
        jack_ringbuffer_write(c.registered, reinterpret_cast<const char*>(&id), sizeof id);
}

void on_shutdown(jack_status_t, const char* reason, void* arg) {
    auto& c = *static_cast<jack_capture*>(arg);
    std::snprintf(c.gone_why, sizeof c.gone_why, "the JACK server went away%s%s",
                  reason && *reason ? " (" : "", reason && *reason ? reason : "");
    if (reason && *reason) std::strncat(c.gone_why, ")", sizeof c.gone_why - std::strlen(c.gone_why) - 1);
    c.gone = true;
    sem_post(&c.arrived);
}

// ---- The reader's thread.

void release(jack_capture* c) {
    if (c->client) {
        jack_deactivate(c->client);
        jack_client_close(c->client);
    }
    if (c->frames) jack_ringbuffer_free(c->frames);
    if (c->registered) jack_ringbuffer_free(c->registered);
    sem_destroy(&c->arrived);
    delete c;
}

bool wanted(const jack_capture& c, jack_port_t* port) {
    const char* name = jack_port_name(port);
    int flags = jack_port_flags(port);
    if (!(flags & JackPortIsOutput) || std::strcmp(jack_port_type(port), JACK_DEFAULT_AUDIO_TYPE))
        return false;
    if (jack_port_is_mine(c.client, port)) return false;
    if (wanted_ports.empty()) return flags & JackPortIsPhysical;
    for (const std::string& w : wanted_ports)
        if (w == name) return true;
    return false;
}

// Connects "in" to a port; an existing connection is no fault.
void connect_port(jack_capture& c, const char* name) {
    if (!jack_port_connected_to(c.in, name)) jack_connect(c.client, name, jack_port_name(c.in));
}

// Ports that appeared since: those wanted are connected (a named port's client started again,
// the physical ports of a server that came back).
void connect_appeared(jack_capture& c) {
    jack_port_id_t id;
    while (jack_ringbuffer_read_space(c.registered) >= sizeof id) {
        jack_ringbuffer_read(c.registered, reinterpret_cast<char*>(&id), sizeof id);
        jack_port_t* port = jack_port_by_id(c.client, id);
        if (port && wanted(c, port)) connect_port(c, jack_port_name(port));
    }
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "'" : ", '") + n + "'";
    return text;
}

void* connect_jack(const std::string&, bool first, double* rate, std::string* why) {
    quiet_library();
    auto c = new jack_capture;
    sem_init(&c->arrived, 0, 0);
    c->frames = jack_ringbuffer_create(ring_bytes);
    c->registered = jack_ringbuffer_create(registration_bytes);
    jack_status_t status{};
    c->client = jack_client_open(machine_program_name(), JackNoStartServer, &status);
    if (!c->client) {
        *why = (status & JackServerFailed) || (status & JackServerError)
                   ? std::string("no JACK server '") + server_name() + "' is running"
                   : "the JACK server refused the client";
        release(c);
        return nullptr;
    }
    c->in = jack_port_register(c->client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    c->rate = jack_get_sample_rate(c->client);
    c->server_rate = jack_nframes_t(c->rate);
    bool set = c->in && jack_set_process_callback(c->client, process, c) == 0 &&
               jack_set_xrun_callback(c->client, on_xrun, c) == 0 &&
               jack_set_sample_rate_callback(c->client, on_rate, c) == 0 &&
               jack_set_port_registration_callback(c->client, on_port_registered, c) == 0;
    if (set) jack_on_info_shutdown(c->client, on_shutdown, c);
    if (!set || jack_activate(c->client) != 0) {
        *why = "the JACK server did not take the client's port";
        release(c);
        return nullptr;
    }
    // The ports named must be there at the start; later (the server back) they are connected
    // as they appear.
    std::vector<std::string> missing;
    int found = 0;
    if (wanted_ports.empty()) {
        const char** physical = jack_get_ports(c->client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsPhysical | JackPortIsOutput);
        for (const char** p = physical; p && *p; ++p, ++found) connect_port(*c, *p);
        jack_free(physical);
    } else {
        for (const std::string& name : wanted_ports) {
            jack_port_t* port = jack_port_by_name(c->client, name.c_str());
            if (port && wanted(*c, port)) {
                connect_port(*c, jack_port_name(port));
                ++found;
            } else {
                missing.push_back(name);
            }
        }
    }
    if (first && (!missing.empty() || found == 0)) {
        *why = !missing.empty() ? "the JACK server has no output port " + joined(missing)
                                : "the JACK server has no physical capture ports";
        release(c);
        return nullptr;
    }
    *rate = c->rate;
    return c;
}

long read_jack(void* handle, float* out, size_t count, std::string* why) {
    auto& c = *static_cast<jack_capture*>(handle);
    connect_appeared(c);
    size_t have = jack_ringbuffer_read_space(c.frames) / sizeof(float);
    if (have == 0 && !c.gone) {
        timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += wait_ms * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
        while (sem_clockwait(&c.arrived, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
        have = jack_ringbuffer_read_space(c.frames) / sizeof(float);
    }
    if (have == 0 && c.gone) {
        *why = c.gone_why;
        return -1;
    }
    // A server that changes its rate (PipeWire's may) starts the stream anew at the new one.
    if (double(c.server_rate.load()) != c.rate) {
        *why = "the JACK server's rate changed to " + std::to_string(c.server_rate.load()) + " Hz";
        return -1;
    }
    size_t n = std::min(have, count);
    jack_ringbuffer_read(c.frames, reinterpret_cast<char*>(out), n * sizeof(float));
    return long(n);
}

uint64_t drops_jack(void* handle) { return static_cast<jack_capture*>(handle)->drops.load(); }

void disconnect_jack(void* handle) { release(static_cast<jack_capture*>(handle)); }

const live_device jack_device = {
    .verb = "capture from",
    .connect = connect_jack,
    .read = read_jack,
    .disconnect = disconnect_jack,
    .drops = drops_jack,
    // The process callback runs once a period on the server's clock, and the offset already
    // follows the latest period of the last two seconds: a period later still is rare and
    // late by microseconds, which the board waits for.
    .delivery_margin_ns = 0,
};

std::string message_name() {
    if (wanted_ports.empty()) return "JACK's physical capture ports";
    return (wanted_ports.size() == 1 ? "JACK port " : "JACK ports ") + joined(wanted_ports);
}

void configure_jack(const char* setting) {
    std::string ports = setting;
    setting_text = ports;
    wanted_ports.clear();
    if (ports.empty()) return;
    size_t from = 0;
    for (;;) {
        size_t comma = ports.find(',', from);
        std::string name = ports.substr(from, comma == std::string::npos ? comma : comma - from);
        if (name.empty())
            machine_setting_error("DSPBOARD_INPUT", "'capture:jack:%s' names an empty port "
                                  "(capture:jack:PORT[,PORT...], as jack_lsp lists them)",
                                  ports.c_str());
        wanted_ports.push_back(name);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
}

void open_jack() {
    std::string why = live_open(jack_device, setting_text, message_name());
    if (!why.empty())
        machine_setting_error("DSPBOARD_INPUT", "cannot capture from %s: %s",
                              message_name().c_str(), why.c_str());
}

void read_jack_block(double, double, float* out, int n) { live_read(out, n); }
} // namespace

const board_input_source jack_input = {
    .configure = configure_jack,
    .open = open_jack,
    .close = live_close,
    .begin = live_begin,
    .ready = live_ready,
    .known_ahead = live_known_ahead,
    .read = read_jack_block,
    .note_late = live_note_late,
    .report = live_report,
};

bool jack_list_ports(std::vector<jack_port_entry>& ports) {
    quiet_library();
    // Asked on a thread of its own: a server that accepts and never answers cannot hold the
    // listing. A client left waiting on such a server finishes on its own.
    auto answer = std::make_shared<std::promise<std::vector<jack_port_entry>>>();
    std::future<std::vector<jack_port_entry>> listed = answer->get_future();
    auto failed = std::make_shared<std::atomic<bool>>(false);
    std::thread([answer, failed] {
        std::vector<jack_port_entry> found;
        jack_status_t status{};
        jack_client_t* client = jack_client_open(machine_program_name(), JackNoStartServer, &status);
        if (!client) {
            *failed = true;
            answer->set_value(found);
            return;
        }
        const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        for (const char** p = names; p && *p; ++p) {
            jack_port_t* port = jack_port_by_name(client, *p);
            bool physical = port && (jack_port_flags(port) & JackPortIsPhysical);
            found.push_back({*p, physical});
        }
        jack_free(names);
        jack_client_close(client);
        answer->set_value(found);
    }).detach();
    if (listed.wait_for(std::chrono::milliseconds(list_limit_ms)) != std::future_status::ready)
        return false;
    ports = listed.get();
    return !*failed;
}
