// vornal, the EGA bar-graph spectrum analyser.
#include "control/program_entry.h"
#include "machine.h"
#include "machine_start.h"

#include <iterator>

namespace {
const char* const usage =
    "usage: vornal [OPTION]... [FILE]\n"
    "\n"
    "The bar-graph spectrum analyser: it asks for the sample rate, a linear or\n"
    "logarithmic display, the shift count and the grid spacing (Enter keeps the\n"
    "value in braces), then draws the board's spectrum live until a key is pressed,\n"
    "and asks again. Ctrl C or Ctrl D ends it.\n"
    "\n"
    "It reads board.def and fft512.hex from the current folder; an installed vornal\n"
    "started in a folder without board.def runs in the user's run folder\n"
    "($XDG_STATE_HOME/vornal, else ~/.local/state/vornal), made from the installed\n"
    "files on first use.\n";

// Only board.def has decides set, which matches the usage text: a folder without it sends the run
// to the user's run folder.
const run_file files[] = {
    // the user's board: edited in place
    {.name = "board.def", .in_data_folder = true, .own_copy = true, .decides = true},
    // the program image: always the installed one
    {.name = "fft512.hex", .in_data_folder = true, .own_copy = false, .decides = false},
};
} // namespace

int main(int argc, char** argv) {
    machine_arguments("vornal", argc, argv, usage, program_command_line::analyser);
    // std::size takes the count from the table itself, so a row added to files needs no second
    // change here.
    machine_start("vornal", {files, std::size(files)});
    // program_entry is declared noreturn and repeats the dialogue until the program ends, so any
    // set-up has to stand before this call.
    program_entry();
}
