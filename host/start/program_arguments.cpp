// The programs' command lines, as Linux programs take them: every setting also as a long
// option that sets its environment variable (so the option wins, and a child program started
// later sees the same settings), a sound file as the one operand, -h and -V.
#include "start/entry/machine_start.h"

#include "input/input.h"
#include "machine_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

#ifndef VORNAL_VERSION
#define VORNAL_VERSION "unknown"
#endif

namespace {
struct option_setting {
    const char* option;
    const char* variable;
};

// The order of the help's closing list.
const option_setting option_settings[] = {
    {"input", "DSPBOARD_INPUT"},
    {"display", "PC_DISPLAY"},
    {"console", "PC_CONSOLE"},
    {"terminal-graphics", "PC_TERMINAL_GRAPHICS"},
    {"terminal-symbols", "PC_TERMINAL_SYMBOLS"},
    {"terminal-fit", "PC_TERMINAL_FIT"},
    {"keys", "PC_KEYS"},
    {"snapshots", "PC_SNAPSHOTS"},
    {"board", "DSPBOARD"},
    {"pace", "DSPBOARD_PACE"},
    {"record", "PC_RECORD"},
    {"spectra", "DSPBOARD_SPECTRA"},
};
constexpr int input_index = 0;
constexpr int setting_count = int(sizeof option_settings / sizeof option_settings[0]);
// getopt_long's values: a setting is its index; the others follow.
constexpr int help_value = 'h', version_value = 'V', list_inputs_value = 256;

// The options in short, grouped; the manual pages give every option and variable in full.
const char* const analyser_options_help =
    "Input:\n"
    "  FILE                     analyse a sound file (as --input=file:FILE)\n"
    "  --input=SOURCE           demo (the default), tone:FREQ[:AMPL], noise[:AMPL],\n"
    "                           sweep:FROM:TO:SECONDS[:AMPL] (summed with +),\n"
    "                           file:PATH, capture (the default source), capture:NAME\n"
    "  --list-inputs            the sound server's capture sources, and these forms\n"
    "Screen and keys:\n"
    "  --display=WHERE          auto (a window if a display server answers, else this\n"
    "                           terminal if it can show it), window, terminal, none\n"
    "  --console=WHERE          where answers are typed: auto, stdio, window\n"
    "  --terminal-graphics=HOW  auto, kitty, sixel, symbols\n"
    "  --terminal-symbols=SET   the symbols form's: auto, quadrants, sextants, blocks,\n"
    "                           ascii\n"
    "  --terminal-fit=HOW       aspect (4:3, centred) or fill (the whole terminal)\n"
    "  --keys=KEY[@N],...       scripted keys: a character, space, comma, enter, esc,\n"
    "                           F1-F10, up, down, left, right, pgup, pgdn, home, end,\n"
    "                           ctrl-c; N: key tests that find no key before it\n"
    "  --snapshots=DIR          a PNG of every graphics screen left, in DIR\n"
    "  F11, F12                 keys of the window and terminal, never the program's:\n"
    "                           a snapshot; start or stop a recording\n"
    "Board and records:\n"
    "  --board=port=300,window=d000,clock=25e6\n"
    "                           the board's jumpers and clock\n"
    "  --pace=realtime|fast     blocks in real time, or each at once\n"
    "  --record=FILE            the whole run as a video with its sound (.mp4, .mkv)\n"
    "  --spectra=FILE.csv       every block the board finishes, as a line of data\n"
    "Other:\n"
    "  -h, --help               this help\n"
    "  -V, --version            the version\n";

// The loader reads only the board's settings, and only when it is started on its own.
const char* const loader_settings_help =
    "Settings (environment variables), when it is started on its own rather than by avgspec:\n"
    "  DSPBOARD=port=300,window=d000,clock=25e6   the board's jumpers and clock\n"
    "  DSPBOARD_INPUT=SOURCE                      the board's input (see avgspec --help)\n"
    "  DSPBOARD_PACE=realtime|fast                blocks in real time, or each at once\n";

[[noreturn]] void exit_after_output() {
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

[[noreturn]] void print_help(const char* name, const char* usage, program_command_line kind) {
    std::fputs(usage, stdout);
    std::fputs("\n", stdout);
    if (kind == program_command_line::loader) {
        std::fputs(loader_settings_help, stdout);
    } else {
        std::fputs(analyser_options_help, stdout);
        std::fputs("\nEach option overrides its environment variable:", stdout);
        for (int k = 0; k < setting_count; ++k)
            std::printf("%s --%s %s", k % 3 ? "," : k ? ",\n " : "\n ", option_settings[k].option,
                        option_settings[k].variable);
        std::fputs(".\n", stdout);
    }
    std::printf("\nSee %s(1).\n", name);
    exit_after_output();
}

[[noreturn]] void print_version(const char* name) {
    std::printf("%s %s\n", name, VORNAL_VERSION);
    exit_after_output();
}

[[noreturn]] void usage_error(const char* name, const std::string& what) {
    std::fprintf(stderr, "%s: %s (%s --help lists the options)\n", name, what.c_str(), name);
    std::exit(2);
}

void loader_arguments(const char* name, int argc, char** argv, const char* usage) {
    if (argc < 2) return;
    const char* first = argv[1];
    if (!std::strcmp(first, "--help") || !std::strcmp(first, "-h"))
        print_help(name, usage, program_command_line::loader);
    if (!std::strcmp(first, "--version") || !std::strcmp(first, "-V")) print_version(name);
}
} // namespace

void machine_arguments(const char* name, int argc, char** argv, const char* usage,
                       program_command_line kind) {
    machine_set_program_name(name);
    if (kind == program_command_line::loader) return loader_arguments(name, argc, argv, usage);

    option options[setting_count + 4] = {};
    for (int k = 0; k < setting_count; ++k)
        options[k] = {option_settings[k].option, required_argument, nullptr, k};
    options[setting_count] = {"help", no_argument, nullptr, help_value};
    options[setting_count + 1] = {"version", no_argument, nullptr, version_value};
    options[setting_count + 2] = {"list-inputs", no_argument, nullptr, list_inputs_value};

    // Help, the version and the listing come first, whatever else the line holds: the
    // settings are checked only when the program starts.
    bool list_inputs = false;
    const char* given[setting_count] = {};
    opterr = 0; // the messages below name the program and the option as given
    optind = 1;
    for (;;) {
        int value = getopt_long(argc, argv, ":hV", options, nullptr);
        if (value == -1) break;
        const char* word = argv[optind - 1]; // the word just taken (getopt moves operands on)
        if (value == help_value) print_help(name, usage, kind);
        if (value == version_value) print_version(name);
        if (value == list_inputs_value) {
            list_inputs = true;
        } else if (value == ':') {
            usage_error(name, std::string("option '") + word + "' needs a value");
        } else if (value == '?') {
            // A long option (optopt is then its value, or 0), or a letter of a short one.
            bool is_long = std::strncmp(word, "--", 2) == 0;
            std::string option = is_long || !optopt ? word : std::string("-") + char(optopt);
            if (is_long && optopt) {
                std::string bare(word, std::strcspn(word, "="));
                usage_error(name, "option '" + bare + "' takes no value");
            }
            usage_error(name, "unknown option '" + option + "'");
        } else if (!*optarg) {
            usage_error(name, std::string("option '--") + options[value].name +
                                  "' needs a value");
        } else {
            given[value] = optarg;
        }
    }
    // (A value that is itself a known option, as in "--input --display", is taken as the
    // value: the setting then says what is wrong with it.)
    const char* file = nullptr;
    if (optind < argc) {
        file = argv[optind];
        if (optind + 1 < argc)
            usage_error(name, std::string("one sound file at most, not also '") +
                                  argv[optind + 1] + "'");
        if (given[input_index])
            usage_error(name,
                        std::string("both --input and the sound file '") + file + "' name the input");
        if (!*file) usage_error(name, "the sound file's name is empty");
    }
    if (list_inputs) std::exit(input_list(stdout));

    for (int k = 0; k < setting_count; ++k) {
        if (!given[k]) continue;
        setenv(option_settings[k].variable, given[k], 1);
        machine_setting_source(option_settings[k].variable,
                               (std::string("--") + option_settings[k].option).c_str());
    }
    if (file) {
        setenv("DSPBOARD_INPUT", (std::string("file:") + file).c_str(), 1);
        machine_setting_source("DSPBOARD_INPUT", "sound file");
    }
}
