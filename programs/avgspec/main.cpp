// avgspec, the averaging analyser: a reference spectrum, then every new spectrum normalised
// to it and averaged exponentially, as a dot trace on the CGA screen.
#include "program_flow.h"
#include "machine.h"
#include "machine_start.h"

#include <iterator>

namespace {
const char* const usage =
    "usage: avgspec [OPTION]... [FILE]\n"
    "\n"
    "The averaging analyser: it asks for the sample rate, loads the board through\n"
    "intel and ffthy, sums a reference spectrum of the number of spectra asked for,\n"
    "and then shows every new spectrum normalised to the reference and averaged\n"
    "exponentially, as a dot trace. F1/F2 halve/double the time constant, F10 types\n"
    "it, Up/Down change the scale, PgUp/PgDn move the zero line, F4 starts again, F3\n"
    "ends; Ctrl C ends at once.\n"
    "\n"
    "It starts the loader intel it was installed with (never one of the current\n"
    "folder) with ffthy from the current folder; an installed avgspec started in a\n"
    "folder without ffthy runs in the user's run folder ($XDG_STATE_HOME/vornal,\n"
    "else ~/.local/state/vornal), made from the installed files on first use.\n";

const run_file files[] = {
    // the loader's program image (the loader is the installed one, never the folder's)
    {.name = "ffthy", .in_data_folder = true, .own_copy = false, .decides = true},
};
} // namespace

int main(int argc, char** argv) {
    machine_arguments("avgspec", argc, argv, usage, program_command_line::analyser);
    machine_start("avgspec", {files, std::size(files)});
    avgspec_run(argv[0]);
}
