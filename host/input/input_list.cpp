// --list-inputs: the forms of the board's input, then every device that capture can record
// from, each section from its own source of devices.
#include "input/input.h"
#include "machine.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr int server_limit_ms = 3000;

const char* const input_forms =
    "The board's inputs (--input=SOURCE, or DSPBOARD_INPUT=SOURCE):\n"
    "  demo                          the demonstration mix (the default)\n"
    "  tone:FREQ[:AMPL]              a sine of FREQ Hz, AMPL of full scale (0.5)\n"
    "  noise[:AMPL]                  white noise (0.1)\n"
    "  sweep:FROM:TO:SECONDS[:AMPL]  a sine gliding from FROM to TO Hz in SECONDS, over\n"
    "                                and over (0.5)\n"
    "                                (generators are summed with +)\n"
    "  file:PATH                     a sound file, any that libsndfile reads (or FILE\n"
    "                                alone on the command line)\n"
    "  capture                       the sound server's default source\n"
    "  capture:NAME                  a source by name, from the list below\n"
    "  capture:@DEFAULT_MONITOR@     what is playing: the default sink's monitor\n"
    "  capture:alsa:DEVICE           an ALSA device, with no sound server (below)\n"
    "  raw:PATH:RATE[:CHANNELS[:FORMAT]]\n"
    "                                raw samples from a FIFO, a pipe or a character\n"
    "                                device: FORMAT s16le (the default), s32le, f32le\n"
    "                                or u8, CHANNELS 1 to 64 (1)\n";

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
} // namespace

int input_list(std::FILE* out) {
    std::fputs(input_forms, out);
    int status = list_server_sources(out);
    list_alsa_devices(out);
    if (std::fflush(out) != 0 || std::ferror(out)) status = 1;
    return status;
}
