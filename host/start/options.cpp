// The options, in the order of the help.
#include "start/options.h"

// Holds one row per option, from which the command line's parser builds its getopt_long list and
// the help its lines. A row without a letter is known to getopt_long as 256 plus its index, so
// "console", at index 4, returns 260, while "help" returns its 'h'; letters must therefore differ,
// as the first match is taken. A row left at option_does::setting must name a variable, since the
// parser and the help use it without a null check. The variables are set in table order after the
// whole line is read, so of two rows sharing one, the later row would win, wherever it was typed.
const program_option program_options[] = {
    {.name = "input", .value = "SOURCE", .variable = "DSPBOARD_INPUT",
     .group = option_group::input, .loader = true,
     .help = "the board's input: a form under Inputs below"},
    {.name = "list-inputs", .group = option_group::input, .does = option_does::list_inputs,
     .help = "the forms, and the sound server's and ALSA's sources"},
    {.name = "display", .value = "WHERE", .variable = "PC_DISPLAY",
     .group = option_group::screen,
     .help = "auto (a window if a display server answers, else this terminal if it can "
             "show it), window, terminal, none"},
    {.name = "serve", .value = "[ADDR:]PORT", .variable = "PC_SERVE",
     .group = option_group::screen,
     .help = "the screen, keys, readings and spectra in a web page (ADDR 127.0.0.1 unless "
             "given; the link is on standard error)"},
    {.name = "console", .value = "WHERE", .variable = "PC_CONSOLE",
     .group = option_group::screen,
     .help = "where answers are typed: auto, stdio, window, page"},
    {.name = "terminal-graphics", .value = "HOW", .variable = "PC_TERMINAL_GRAPHICS",
     .group = option_group::screen, .help = "auto, kitty, sixel, symbols"},
    {.name = "terminal-symbols", .value = "SET", .variable = "PC_TERMINAL_SYMBOLS",
     .group = option_group::screen,
     .help = "the symbols form's: auto, quadrants, sextants, blocks, ascii"},
    {.name = "terminal-fit", .value = "HOW", .variable = "PC_TERMINAL_FIT",
     .group = option_group::screen,
     .help = "aspect (4:3, centred) or fill (the whole terminal)"},
    {.name = "keys", .value = "KEY[@N],...", .variable = "PC_KEYS",
     .group = option_group::screen,
     .help = "scripted keys: a character, space, comma, enter, esc, F1-F10, up, down, left, "
             "right, pgup, pgdn, home, end, ctrl-c; N: key tests that find no key before it"},
    {.name = "snapshots", .value = "DIR", .variable = "PC_SNAPSHOTS",
     .group = option_group::screen, .help = "a PNG of every graphics screen left, in DIR"},
    {.name = "board", .value = "port=300,window=d000,clock=25e6", .variable = "DSPBOARD",
     .group = option_group::board, .loader = true, .help = "the board's jumpers and clock"},
    {.name = "pace", .value = "realtime|fast", .variable = "DSPBOARD_PACE",
     .group = option_group::board, .loader = true,
     .help = "blocks in real time, or each at once"},
    {.name = "record", .value = "FILE", .variable = "PC_RECORD", .group = option_group::board,
     .help = "the whole run as a video with its sound (.mp4, .mkv)"},
    {.name = "spectra", .value = "FILE.csv", .variable = "DSPBOARD_SPECTRA",
     .group = option_group::board,
     .help = "every block the board finishes, as a line of data"},
    {.name = "help", .letter = 'h', .does = option_does::help, .help = "this help"},
    {.name = "version", .letter = 'V', .does = option_does::version, .help = "the version"},
};
// Computed here because the header declares the array without a bound, so sizeof works only where
// the rows are visible. The table has no closing row: loops over it must stop at this count, and
// the parser allocates one entry more for the zeroed one that ends getopt_long's list.
const int program_option_count = int(sizeof program_options / sizeof program_options[0]);
