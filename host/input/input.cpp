// The choice of the board's input: the source a setting names, put in the board's record.
#include "input/input.h"

#include "machine.h"

#include <cstdlib>
#include <cstring>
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
constexpr const char* once_variable = "DSPBOARD_ONCE";

const board_input_source* chosen = &generator_input;
bool opened = false;
bool played_out = false; // the file played once has reached its end

// DSPBOARD_ONCE: 1 plays a sound file once; unset, empty or 0 repeats it.
bool once_asked() {
    const char* text = std::getenv(once_variable);
    if (!text || !*text || std::strcmp(text, "0") == 0) return false;
    if (std::strcmp(text, "1") == 0) return true;
    machine_setting_error(once_variable, "'%s' is neither 1 (play a sound file once) nor 0",
                          text);
}

// What the choice keeps for itself: the source is opened once, whichever way it is asked (a
// child opens it only at an acquisition of its own), and what the board reads is heard by the
// recorder's tap.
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
    open_input();
    chosen->begin(rate, start_ns);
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
    } else if (text == "capture:jack" || text.rfind("capture:jack:", 0) == 0) {
        chosen = &jack_input;
        bool named = text != "capture:jack";
        text = named ? text.substr(13) : "";
        if (named && text.empty())
            machine_setting_error(input_variable,
                                  "'capture:jack:' names no port (capture:jack, or "
                                  "capture:jack:PORT[,PORT...])");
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
    bool once = once_asked();
    if (once && chosen != &file_input)
        machine_setting_error(once_variable,
                              "is for a sound file (file:PATH, or FILE): the input '%s' %s",
                              setting && *setting ? setting : "demo",
                              chosen == &file_stream_input ? "is a stream, whose end is not known"
                                                           : "has no end");
    file_played_once = once;
    played_out = false;
    chosen->configure(text.c_str());
    board_input = *chosen;
    board_input.configure = input_configure;
    board_input.open = open_input;
    board_input.close = close_input;
    board_input.begin = begin_input;
    board_input.read = input_read;
}

void input_block_done(double board_time_s) {
    if (!file_played_once || played_out || chosen != &file_input) return;
    double length = file_seconds();
    // A block ends on a sample's boundary: a hair below the file's end counts as at it.
    if (length > 0.0 && board_time_s >= length - 1e-9) played_out = true;
}

bool input_played_out() { return played_out; }

void (*input_tap)(double rate, double t, const float* samples, int n) = nullptr;

void input_read(double rate, double t, float* out, int n) {
    chosen->read(rate, t, out, n);
    if (input_tap) input_tap(rate, t, out, n);
}

bool input_feed(double rate, double t, float* out, int n) {
    if (!chosen->known_ahead()) return false;
    open_input();
    chosen->read(rate, t, out, n);
    return true;
}

void input_attach() { board_input.configure = input_configure; }
