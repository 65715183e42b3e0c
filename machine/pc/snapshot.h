// PNG snapshots of the graphics screens a program leaves (PC_SNAPSHOTS).
#pragma once
#include <string>

// The path of the last snapshot written in this run, or "" when none was written.
const std::string& snapshot_last_path();
// Writes the picture now shown to path as a PNG at its native size (through a temporary file
// renamed into place). Returns false, with errno-style reason in *why, when it failed.
bool snapshot_write_png(const std::string& path, std::string* why);
