// jack_tone NAME FREQ [FREQ...]: a JACK client NAME with an output port for each tone, out,
// out2, ..., playing a sine of FREQ Hz at half scale until it is ended or its server goes.
// It never starts a server of its own.
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
struct tone {
    jack_port_t* port;
    double freq, phase;
};
std::vector<tone> tones;
double rate = 48000.0;
std::atomic<bool> ending{false};

int process(jack_nframes_t count, void*) {
    for (tone& t : tones) {
        auto* out = static_cast<float*>(jack_port_get_buffer(t.port, count));
        for (jack_nframes_t i = 0; i < count; ++i) {
            out[i] = float(0.5 * std::sin(t.phase));
            t.phase = std::fmod(t.phase + 2.0 * M_PI * t.freq / rate, 2.0 * M_PI);
        }
    }
    return 0;
}

void gone(void*) { ending = true; }
void on_signal(int) { ending = true; }
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: jack_tone NAME FREQ [FREQ...]\n");
        return 2;
    }
    jack_status_t status{};
    jack_client_t* client = jack_client_open(argv[1], jack_options_t(JackNoStartServer | JackUseExactName), &status);
    if (!client) {
        std::fprintf(stderr, "jack_tone: no JACK server answers (status 0x%x)\n", unsigned(status));
        return 1;
    }
    rate = jack_get_sample_rate(client);
    for (int k = 2; k < argc; ++k) {
        std::string name = k == 2 ? "out" : "out" + std::to_string(k - 1);
        jack_port_t* port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsOutput, 0);
        if (!port) return 1;
        tones.push_back({port, std::atof(argv[k]), 0.0});
    }
    jack_set_process_callback(client, process, nullptr);
    jack_on_shutdown(client, gone, nullptr);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    if (jack_activate(client) != 0) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    while (!ending) usleep(20000);
    jack_client_close(client);
    return 0;
}
