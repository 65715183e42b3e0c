// The board's analogue input as its host supplies it: the converter's side of whatever feeds
// the board (a generator, an audio file, live capture), behind one record that the host
// fills in at start (host/input/). Until then the input is silence, known ahead.
#pragma once
#include <cstdint>

struct board_input_source {
    // DSPBOARD_INPUT's text (null or empty: the host's default); a malformed one ends the
    // run through machine_setting_error. Nothing is opened yet.
    void (*configure)(const char* setting);
    // Opens what the setting names (an unreadable file or a missing capture source ends the
    // run through machine_setting_error), and closes it again.
    void (*open)();
    void (*close)();
    // An acquisition at rate (Hz) begins at start_ns on the host's clock: live capture starts
    // delivering samples at that rate. A child that runs an acquisition itself opens its
    // input here.
    void (*begin)(double rate, int64_t start_ns);
    // Whether the samples of the acquisition that began are in (always, but for live input).
    bool (*ready)(bool fast);
    // Whether the samples are known before they arrive (generators and files), so that a
    // block can be worked out at its start.
    bool (*known_ahead)();
    // n samples at rate (full scale 1.0). Generators and files give the samples from input
    // time t (seconds since power-on) on; live input gives the latest n samples it has.
    void (*read)(double rate, double t, float* out, int n);
    // Live input: the block in hand came more than a moment after its due time.
    void (*note_late)();
    // One line on standard error for the blocks of live input that came late, were lost or
    // were overwritten since the last report; nothing when none were.
    void (*report)();
};

extern board_input_source board_input;
