// The run folder of an installed program. The analysers read their files (board.def, the
// program images, the loader) from the current folder. An installed program started in a
// folder without them runs in the user's own run folder instead: STATE/vornal, STATE being
// $XDG_STATE_HOME or ~/.local/state, filled on first use from the installed files.
#pragma once
#include "start/entry/machine_start.h"

#include <cstddef>
#include <string>


// Called by machine_start before any setting is read. A program that is not installed (no
// data folder beside it, as in a build tree) or finds its deciding files here stays here.
// Otherwise the run folder is made or completed, settings naming relative paths are made
// absolute against the folder the user started in, the process moves into the run folder, and
// one line on standard error says so. A run folder that cannot be made or is refused is said
// too, in one line, and the program ends with status 2.
void run_folder_enter(const char* program_name, run_files files);

// The data folder of an installed program, found relative to its executable; empty when the
// program is not installed.
std::string run_folder_data_folder();

// The folder of the loader that this program was built or installed with.
std::string run_folder_loader_folder();

// The user's run folder: STATE/vornal; empty when no home folder is known.
std::string run_folder_path();
