// The one entry through which a program starts the software PC on this host: its command
// line, the files it reads from its folder, and the start of the run. Everything else a
// program needs is the machine's (machine.h, pc/, board/).
#pragma once
#include <cstddef>
#include <string>

// What a program's command line holds besides -h/--help and -V/--version.
enum class program_command_line {
    analyser, // an option for every setting, --list-inputs, and at most one sound file
    loader,   // operands of its own, left to the program
};

// Before machine_start, which reads the settings. -h or --help prints the program's usage and
// the options (the loader: the settings it reads) in short, -V or --version one version line;
// both exit 0 before any setting is read. For an analyser, each long option (--input=SOURCE
// or --input SOURCE, --display, --console, --terminal-graphics, --keys, --snapshots, --board,
// --pace, --record, --spectra) sets its environment variable, so that the option wins over a
// variable of the environment; a FILE operand is --input=file:FILE; --list-inputs prints the
// board's inputs and the sound server's capture sources and exits. An unknown option, a
// missing value or a second operand ends it with a message naming it, exit status 2. For the
// loader only a first argument -h, --help, -V or --version is taken here.
void machine_arguments(const char* program_name, int argc, char** argv, const char* usage,
                       program_command_line kind);

// The loader that avgspec starts, as built or installed with the running program: in the
// installation's PREFIX/libexec/vornal when the program is installed, else beside the
// program (a build tree). Never a file of the current folder; "" when the program's own place
// cannot be known.
const char* machine_loader_path();

// A file that a program reads from its current folder. Installed, the program may run in the
// user's run folder instead (host/start/run_folder.h), made from the installed files.
struct run_file {
    const char* name;    // as the program opens it in its current folder
    bool in_data_folder; // installed in the data folder (else the loader's, machine_loader_path)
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
