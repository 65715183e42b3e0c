// The board's analogue input (DSPBOARD_INPUT): a generator, an audio file or live capture.
#pragma once
#include <cstdint>
#include <string>

// Parses the setting (null or empty: the demonstration mix). A malformed setting ends the
// process through machine_setting_error.
void input_configure(const char* text);
// Opens what the setting names: reads the audio file, connects to the sound server. An
// unreadable file or a missing capture source ends the process through machine_setting_error.
void input_open();
bool input_is_open();
void input_close();

// An acquisition at rate (Hz) begins. Live capture starts delivering samples at that rate.
void input_begin(double rate);
// Whether the samples of the acquisition that began are in (always, but for live capture).
bool input_ready(bool fast);
// Whether the samples of an acquisition are known before they arrive (generators and files),
// so that its block can be worked out at its start.
bool input_known_ahead();
// n samples at rate (full scale 1.0). Generators and files give the samples from input time t
// (seconds since power-on) on; live capture gives the latest n samples it has.
void input_read(double rate, double t, float* out, int n);

// Live capture: the block in hand came more than a moment after its due time.
void input_note_late();
// One line on standard error for the blocks of live input that came late, were lost or were
// overwritten since the last report; nothing when none were.
void input_report();

// The demonstration mix, as a generator setting.
extern const char* const input_demo_mix;

// input_file.cpp
void file_open(const char* path);
void file_close();
void file_read(double rate, double t, float* out, int n);

// input_capture.cpp
void capture_open(const char* source); // null: the server's default source
void capture_close();
void capture_begin(double rate);
bool capture_ready(bool fast);
void capture_read(float* out, int n);
void capture_note_late();
// input_capture_source.cpp: why the server has no source of that name (empty: it has, or
// the server could not be asked within the limit).
std::string capture_source_missing(const char* name, int limit_ms);
void capture_report();
