// The recorder: the PC's monitor as a video with the board's input as its sound (PC_RECORD,
// or F12 for a numbered recording), written by an encoder thread of its own.
#pragma once
#include <cstdint>
#include <string>

// Reads PC_RECORD and opens its file: an unknown extension or a file that cannot be written
// is a setting error. Call after the board is powered on.
void recorder_setup();
// A poll point of the machine: frames that are due, and the sound up to now.
void recorder_poll();
// A graphics screen is being left: its last picture is recorded before it goes.
void recorder_screen_left();
// The board has finished a block (the machine's block_done hook): in fast pace the clock.
void recorder_block_done(double board_time_s, double rate);
// F12: starts a recording in the snapshot folder (video-001.mp4, ...) or stops the one
// running. The file's path, or "" when a recording stopped or could not start.
std::string recorder_toggle();
// The file being recorded, "" when no recording runs (for the monitors' mark of it).
const std::string& recorder_recording_path();
// The end of the run (or of a recording): the last frame, the file finished and closed.
void recorder_end();
// Milliseconds until the next frame is due, for a wait on input (-1: none is due, as in
// fast pace, where the dialogue takes no time).
int recorder_wait_ms();

// The folder a numbered file goes into: PC_SNAPSHOTS, else the folder the program was
// started in (noted by recorder_note_start_folder before the run folder is entered).
void recorder_note_start_folder();
std::string recorder_numbered_path(const char* stem, const char* extension);
