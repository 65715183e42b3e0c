// PNG snapshots of the graphics screens a program leaves (PC_SNAPSHOTS).
#pragma once
#include <string>

// Reads PC_SNAPSHOTS (a bad folder ends the run with a setting error).
void snapshot_setup();
// A graphics screen is being left (the machine's screen_left hook).
void snapshot_screen_left();
// The picture of a graphics screen still shown at the end of the run.
void snapshot_program_end();
// Removes the temporary file of a picture being written, if any: every end of the run calls
// it. Safe in a signal handler.
void snapshot_remove_temporary();
// F11: the screen as shown now, text or graphics, as the next picture of PC_SNAPSHOTS, else
// at elsewhere; path is where it went. False, with the reason in why, when it failed.
bool snapshot_take_now(const std::string& elsewhere, std::string& path, std::string& why);
// The path of the last snapshot written in this run, or "" when none was (the programs see it
// through their start entry, which declares it too).
const std::string& snapshot_last_path();
// Writes the picture now shown to path as a PNG at its native size (through a temporary file
// linked into place; a file already at path is never replaced). Returns false, with the
// system's reason in *why (strerror(EEXIST) when path was there), when it failed.
bool snapshot_write_png(const std::string& path, std::string* why);
