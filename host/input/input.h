// The board's input sources (DSPBOARD_INPUT): each kind in a file of its own behind the one
// record below, and the dispatcher (input.cpp) that picks one and puts it behind the board's
// converter (board/board_input.h).
//
//   tone:FREQ[:AMPL]  noise[:AMPL]  sweep:FROM:TO:SECONDS[:AMPL]   summed with '+' (generator.cpp)
//   file:PATH (file.cpp)   capture, capture:NAME (capture.cpp)     demo: the demonstration mix
#pragma once
#include <cstdint>
#include <string>

struct input_source {
    bool known_ahead; // samples known before they arrive, so a block can be worked out early
    // The setting after its kind's prefix ("file:", "capture:"; the whole text for the
    // generators); a malformed one ends the process through machine_setting_error.
    void (*configure)(const std::string& text);
    // Opens what the setting names; what cannot be opened ends the process through
    // machine_setting_error. close may be called at any time.
    void (*open)();
    void (*close)();
    void (*begin)(double rate, int64_t start_ns);
    bool (*ready)(bool fast);
    void (*read)(double rate, double t, float* out, int n);
    void (*note_late)();
    void (*report)();
};

extern const input_source generator_input;
extern const input_source file_input;
extern const input_source capture_input;

// The dispatcher: fills the board's input record (board_input) with the host's.
void input_attach();
// Parses a setting (null or empty: the demonstration mix) and chooses its source, as the
// board does at power-on; a malformed setting ends the process.
void input_configure(const char* text);
// n samples of the chosen source (for tests and fuzzing).
void input_read(double rate, double t, float* out, int n);

// The demonstration mix, as a generator setting.
extern const char* const input_demo_mix;

// capture_source.cpp: why the server has no source of that name (empty: it has, or the server
// could not be asked within the limit).
std::string capture_source_missing(const char* name, int limit_ms);
