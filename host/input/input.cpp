// The choice of the board's input, and the board's side of it.
#include "input/input.h"

#include "board/board_input.h"
#include "machine.h"

#include <string>

// Steady tones for structure (the averaging analyser normalises to a reference, so what it
// shows must hold still), one slow sweep so that the bar graph lives, and a low noise floor.
// Amplitudes suit the bar graph's default linear display, shift 1, where a bar of 255 pixels
// is a word of 510, about 0.031 of full scale; every tone lies inside 0-2500 Hz, the band of
// the default 5000 Hz sample rate. The noise floor (a word or two) livens the logarithmic
// display and stays under a fiftieth of the reference's peak, where the averaging analyser
// leaves a line dark, so its normalised trace shows the tones' lines alone.
const char* const input_demo_mix = "tone:440:0.02+tone:1000:0.03+tone:1500:0.012+"
                                   "tone:2200:0.008+sweep:300:2400:12:0.006+noise:0.0025";

namespace {
constexpr const char* input_variable = "DSPBOARD_INPUT";

const input_source* chosen = &generator_input;
bool opened = false;

void close_input() {
    if (!opened) return;
    chosen->close();
    opened = false;
}

void open_input() {
    if (opened) return;
    chosen->open();
    opened = true;
}

void begin_input(double rate, int64_t start_ns) {
    open_input(); // a child opens its input only when it runs the processor itself
    chosen->begin(rate, start_ns);
}

bool input_ready(bool fast) { return chosen->ready(fast); }
bool input_known_ahead() { return chosen->known_ahead; }
void input_note_late() { chosen->note_late(); }
void input_report() {
    if (opened) chosen->report();
}
} // namespace

void input_configure(const char* setting) {
    close_input();
    std::string text = setting && *setting ? setting : "demo";
    if (text == "demo") text = input_demo_mix;
    if (text.rfind("file:", 0) == 0) {
        text = text.substr(5);
        chosen = file_is_stream(text) ? &file_stream_input : &file_input;
        if (text.empty())
            machine_setting_error(input_variable, "'file:' names no audio file (file:PATH)");
    } else if (text.rfind("capture:alsa:", 0) == 0) {
        chosen = &alsa_input;
        text = text.substr(13);
        if (text.empty())
            machine_setting_error(input_variable,
                                  "'capture:alsa:' names no device (capture:alsa:DEVICE, for "
                                  "example capture:alsa:default or capture:alsa:hw:1,0)");
    } else if (text.rfind("raw:", 0) == 0) {
        chosen = &raw_input;
        text = text.substr(4);
    } else if (text == "capture" || text.rfind("capture:", 0) == 0) {
        chosen = &capture_input;
        bool named = text != "capture";
        text = named ? text.substr(8) : "";
        if (named && text.empty())
            machine_setting_error(input_variable,
                                  "'capture:' names no source (capture, or capture:NAME)");
    } else {
        chosen = &generator_input;
    }
    chosen->configure(text);
}

void (*input_tap)(double rate, double t, const float* samples, int n) = nullptr;

void input_read(double rate, double t, float* out, int n) {
    chosen->read(rate, t, out, n);
    if (input_tap) input_tap(rate, t, out, n);
}

bool input_feed(double rate, double t, float* out, int n) {
    if (!chosen->known_ahead) return false;
    open_input();
    chosen->read(rate, t, out, n);
    return true;
}

void input_attach() {
    board_input = {
        .configure = input_configure,
        .open = open_input,
        .close = close_input,
        .begin = begin_input,
        .ready = input_ready,
        .known_ahead = input_known_ahead,
        .read = input_read,
        .note_late = input_note_late,
        .report = input_report,
    };
}
