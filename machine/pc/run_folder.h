// The run folder of an installed program. The analysers read their files (board.def, the
// program images, the loader) from the current folder. An installed program started in a
// folder without them runs in the user's own run folder instead: STATE/vornal, STATE being
// $XDG_STATE_HOME or ~/.local/state, filled on first use from the installed files.
#pragma once
#include <cstddef>
#include <string>

struct run_file {
    const char* name;    // as the program opens it in its current folder
    bool in_data_folder; // installed in the data folder (else beside the program, as the loader)
    bool own_copy;       // copied, for the user to edit, rather than linked to the installed file
    bool decides;        // the current folder is used as it is when every deciding file is there
};

// The files one program reads from its folder.
struct run_files {
    const run_file* files;
    size_t count;
};

// Called by machine_start before any setting is read. A program that is not installed (no
// data folder beside it, as in a build tree) or finds its deciding files here stays here.
// Otherwise the run folder is made or completed, settings naming relative paths are made
// absolute against the folder the user started in, the process moves into the run folder, and
// one line on standard error says so. A run folder that cannot be made is said too; the
// program then stays here.
void run_folder_enter(const char* program_name, run_files files);

// The data folder of an installed program, found relative to its executable; empty when the
// program is not installed.
std::string run_folder_data_folder();

// The user's run folder: STATE/vornal; empty when no home folder is known.
std::string run_folder_path();
