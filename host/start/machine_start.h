// The one entry through which a program starts the software PC on this host: its command
// line, the files it reads from its folder, and the start of the run. Everything else a
// program needs is the machine's (machine.h, pc/, board/).
#pragma once
#include <cstddef>
#include <string>

// Before machine_start: a first argument --help prints the program's usage followed by the
// machine's settings in short and exits 0; --version prints one version line and exits 0.
// Otherwise it returns, and the program reads its own arguments.
void machine_help_and_version(const char* program_name, int argc, char** argv, const char* usage);

// For a program that takes no arguments: any argument ends it with a message naming it and
// pointing to --help, exit status 2.
void machine_no_arguments(const char* program_name, int argc, char** argv);

// A file that a program reads from its current folder. Installed, the program may run in the
// user's run folder instead (host/run_folder.h), made from the installed files.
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

// Sets the machine up for one program run: reads every setting of the environment (a
// malformed one ends the process before anything else, see machine_setting_error), attaches
// the host (monitors, key sources, console, clock, the board's input) to the machine, puts the
// display adapter, the DSP board and the keyboard on the bus, and arranges for the orderly end
// of the run (snapshot, window, terminal) at exit. A program that reads files from its
// current folder names them: installed, it may run in the user's run folder, decided before
// any setting is read.
void machine_start(const char* program_name, run_files files = {nullptr, 0});

// The path of the last snapshot (PC_SNAPSHOTS) written in this run, or "" when none was.
const std::string& snapshot_last_path();
