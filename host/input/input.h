// The board's input sources (DSPBOARD_INPUT): each kind in a file of its own, each filling the
// board's input record (board/board_input.h) itself, and the chooser (input.cpp) that puts the
// one a setting names behind the board's converter.
//
//   tone:FREQ[:AMPL]  noise[:AMPL]  sweep:FROM:TO:SECONDS[:AMPL]   summed with '+' (generator.cpp)
//   file:PATH (file.cpp)   capture, capture:NAME (capture.cpp)     demo: the demonstration mix
//   capture:alsa:DEVICE (alsa.cpp)   raw:PATH:RATE[:CHANNELS[:FORMAT]] (raw.cpp)
//   capture:jack[:PORT[,PORT...]] (jack.cpp)
#pragma once
#include "board/board_input.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Each source fills the board's own record (board/board_input.h) with its functions; its
// configure takes the setting after the kind's prefix ("file:", "capture:"; the whole text for
// the generators), and ends the process through machine_setting_error when it is malformed.
extern const board_input_source generator_input;
extern const board_input_source file_input;
extern const board_input_source file_stream_input; // file:PATH where PATH is a FIFO or a pipe
bool file_is_stream(const std::string& path);
extern const board_input_source capture_input;
extern const board_input_source alsa_input;
extern const board_input_source raw_input;
extern const board_input_source jack_input;

// Puts the chooser in the board's input record, so that the board's configure picks a source.
void input_attach();
// Parses a setting (null or empty: the demonstration mix) and chooses its source, as the
// board does at power-on; a malformed setting ends the process.
void input_configure(const char* text);
// n samples of the chosen source (for tests and fuzzing).
void input_read(double rate, double t, float* out, int n);

// The recorder's ear on the board's input: each run of samples the board reads, with its rate
// and input time (null: no one listens). It is called on the machine's thread.
extern void (*input_tap)(double rate, double t, const float* samples, int n);
// Samples of the chosen source from input time t on, as the board would read them, but not
// heard by the tap: a feed of its own for the recorder. Only a source known ahead can give
// them (false for live input); it is opened when it is not yet.
bool input_feed(double rate, double t, float* out, int n);

// A sound file played once (DSPBOARD_ONCE, --once): silent after its end rather than
// repeated, and once a finished block reaches the end the file has played out: the display
// ends as if a key were pressed (console/keys.cpp) and the answers count as ended
// (console/console_input.cpp). Any other input with DSPBOARD_ONCE is a setting error.
// input_block_done is the machine's block_done hook's share: the board's time at the end
// of a finished block.
void input_block_done(double board_time_s);
bool input_played_out();
// file.cpp: whether the file is played once, and its length in seconds (0 when none is open).
extern bool file_played_once;
double file_seconds();

// The demonstration mix, as a generator setting.
extern const char* const input_demo_mix;

// capture_source.cpp: why the server has no source of that name (empty: it has, or the server
// could not be asked within the limit). A source found is named in resolved by its own name:
// the special names @DEFAULT_SOURCE@ and @DEFAULT_MONITOR@ (the default sink's monitor, what
// is playing) become the source they stand for, which not every server does for a stream.
std::string capture_source_missing(const char* name, int limit_ms,
                                   std::string* resolved = nullptr);

// One capture source of the sound server, as the listing shows it.
struct capture_source_info {
    std::string name, description;
    std::string monitor_of;     // the sink whose sound it records; empty for an input
    bool is_default = false;    // the server's default source (capture)
    bool plays_default = false; // the monitor of the default sink: what is playing
};
// capture_source.cpp: the sound server's capture sources, asked within limit_ms; false, with
// why (the server's own words, as "Connection refused"), when it cannot be asked.
bool capture_sources(std::vector<capture_source_info>& sources, std::string& why, int limit_ms);

// input_list.cpp: prints the board's input forms and every device that capture can use,
// for --list-inputs; returns the exit status (1 when a device list could not be had, said on
// standard error).
int input_list(std::FILE* out);

// alsa.cpp: records from ALSA's default device in place of a sound server that does not
// answer (server_why), and says so in one line; why that device cannot be opened, or empty.
std::string alsa_open_default(const std::string& server_why);
// ALSA's capture devices by the names capture:alsa: takes, with their descriptions.
struct alsa_device_entry {
    std::string name;
    std::string description;
};
std::vector<alsa_device_entry> alsa_list_devices();

// jack.cpp: the output ports of the JACK server that answers (JACK_DEFAULT_SERVER, else the
// default one; none is started), for the listing; false when none answers within 3 s.
struct jack_port_entry {
    std::string name;
    bool physical;
};
bool jack_list_ports(std::vector<jack_port_entry>& ports);
