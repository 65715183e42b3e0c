// --list-inputs: the forms of the board's input, then every device that capture can record
// from, each section from its own source of devices.
#include "input/input.h"
#include "input/input_forms.h"
#include "machine.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// Passed to capture_sources as its limit, in milliseconds, so that a sound server that never
// answers holds the listing up for about three seconds at most.
constexpr int server_limit_ms = 3000;

constexpr int what_column = 32;

// The forms, each with what it is beside it (under it when the form is wider).
void list_forms(std::FILE* out) {
    std::fputs("The board's inputs (--input=SOURCE, or DSPBOARD_INPUT=SOURCE):\n", out);
    for (int k = 0; k < input_form_count; ++k) {
        const input_form& f = input_forms[k];
        int column = std::fprintf(out, "  %s", f.form);
        if (column + 2 > what_column) {
            std::fputc('\n', out);
            column = 0;
        }
        std::fprintf(out, "%*s", what_column - column, "");
        print_wrapped(out, f.what, what_column, what_column);
        bool last_generator =
            f.generator && (k + 1 == input_form_count || !input_forms[k + 1].generator);
        if (last_generator)
            std::fprintf(out, "%*s(generators are summed with +)\n", what_column, "");
    }
}

// The sound server's sources: the name for capture:NAME, with the default and the monitor of
// the default sink marked.
int list_server_sources(std::FILE* out) {
    std::vector<capture_source_info> sources;
    std::string why;
    if (!capture_sources(sources, why, server_limit_ms)) {
        std::fflush(out);
        std::fprintf(stderr, "%s: the sound server's sources cannot be listed: %s\n",
                     machine_program_name(), why.c_str());
        return 1;
    }
    std::fputs("\nThe sound server's capture sources (capture:NAME):\n", out);
    if (sources.empty()) std::fputs("  (none)\n", out);
    size_t width = 0;
    for (const capture_source_info& s : sources) width = std::max(width, s.name.size());
    for (const capture_source_info& s : sources) {
        std::string mark = s.is_default && s.plays_default ? "  [default; what is playing]"
                           : s.is_default                  ? "  [default]"
                           : s.plays_default               ? "  [what is playing]"
                                                           : "";
        std::fprintf(out, "  %-*s  %s%s\n", int(width), s.name.c_str(), s.description.c_str(),
                     mark.c_str());
    }
    return 0;
}
// ALSA's capture devices (capture:alsa:DEVICE), as libasound names them.
void list_alsa_devices(std::FILE* out) {
    std::vector<alsa_device_entry> devices = alsa_list_devices();
    std::fputs("\nALSA's capture devices (capture:alsa:DEVICE):\n", out);
    if (devices.empty()) std::fputs("  (none)\n", out);
    size_t width = 0;
    for (const alsa_device_entry& d : devices) width = std::max(width, d.name.size());
    for (const alsa_device_entry& d : devices)
        std::fprintf(out, "  %-*s  %s\n", int(width), d.name.c_str(), d.description.c_str());
}

// The JACK server's output ports (capture:jack:PORT), when one answers; nothing otherwise,
// as JACK is no part of most systems.
void list_jack_ports(std::FILE* out) {
    std::vector<jack_port_entry> ports;
    if (!jack_list_ports(ports)) return;
    std::fputs("\nThe JACK server's output ports (capture:jack:PORT[,PORT...]):\n", out);
    if (ports.empty()) std::fputs("  (none)\n", out);
    for (const jack_port_entry& p : ports)
        std::fprintf(out, "  %s%s\n", p.name.c_str(), p.physical ? "  [physical: capture:jack]" : "");
}
} // namespace

int input_list(std::FILE* out) {
    list_forms(out);
    int status = list_server_sources(out);
    list_alsa_devices(out);
    list_jack_ports(out);
    if (std::fflush(out) != 0 || std::ferror(out)) status = 1;
    return status;
}
