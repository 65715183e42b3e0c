// The programs' command lines, as Linux programs take them: every setting also as a long
// option that sets its environment variable (so the option wins, and a child program started
// later sees the same settings), a sound file as the one operand, -h and -V.
#include "start/entry/machine_start.h"

#include "input/input.h"
#include "input/input_forms.h"
#include "start/options.h"
#include "machine_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#ifndef VORNAL_VERSION
#define VORNAL_VERSION "unknown"
#endif

namespace {
constexpr int help_column = 27; // where an option's words start in the help
constexpr int help_width = 80;

const char* const group_headings[] = {"Input:", "Screen and keys:", "Board and records:",
                                      "Other:"};
static_assert(std::size(group_headings) == size_t(option_group::other) + 1);

// getopt_long's value for an option: its letter, else one past every letter.
constexpr int first_long_value = 256;
int option_value(int k) {
    return program_options[k].letter ? program_options[k].letter : first_long_value + k;
}
int option_index(int value) {
    for (int k = 0; k < program_option_count; ++k)
        if (option_value(k) == value) return k;
    return -1;
}

// A line of the help: the option at the left, its words from help_column on (from the next
// line when the option is wider).
void print_help_row(const std::string& left, const char* words) {
    int column = std::printf("  %s", left.c_str());
    if (column + 2 > help_column) {
        std::fputc('\n', stdout);
        column = 0;
    }
    std::printf("%*s", help_column - column, "");
    print_wrapped(stdout, words, help_column, help_column, help_width);
}

std::string option_as_typed(const program_option& o) {
    std::string typed = o.letter ? std::string("-") + o.letter + ", " : "";
    typed += std::string("--") + o.name;
    if (o.value) typed += std::string("=") + o.value;
    return typed;
}

void print_input_forms(const char* setting) {
    std::printf("\nInputs (%s; %s are summed with +):\n  ", setting,
                input_generator_names().c_str());
    print_wrapped(stdout, input_forms_in_short(", ", false), 2, 2, help_width);
}

void print_analyser_help() {
    for (int g = 0; g <= int(option_group::other); ++g) {
        std::printf("%s\n", group_headings[g]);
        if (option_group(g) == option_group::input)
            print_help_row("FILE", "analyse a sound file (as --input=file:FILE)");
        for (int k = 0; k < program_option_count; ++k)
            if (program_options[k].group == option_group(g))
                print_help_row(option_as_typed(program_options[k]), program_options[k].help);
    }
    print_input_forms("--input=SOURCE");
    std::fputs("\n", stdout);
    print_wrapped(stdout,
                  "In the window and the terminal, F11 writes a snapshot and F12 starts or "
                  "stops a recording; neither key reaches the program.",
                  0, 0, help_width);
    // An option and its variable stay on one line.
    int column = std::printf("\nEach option overrides its environment variable:") - 1;
    bool first = true;
    for (const program_option& o : std::span(program_options, program_option_count)) {
        if (o.does != option_does::setting) continue;
        std::string pair = std::string("--") + o.name + " " + o.variable;
        if (!first) column += std::printf(",");
        if (column + 1 + int(pair.size()) + 1 > help_width) {
            std::fputs("\n", stdout);
            column = 0;
        }
        column += std::printf(" %s", pair.c_str());
        first = false;
    }
    std::fputs(".\n", stdout);
}

// The loader reads only the board's settings, and only when it is started on its own.
void print_loader_help() {
    std::fputs("Environment variables it reads when it is started on its own, not by avgspec:\n",
               stdout);
    for (const program_option& o : std::span(program_options, program_option_count))
        if (o.loader)
            print_help_row(std::string(o.variable) + "=" + (o.value ? o.value : "1"), o.help);
    print_input_forms("DSPBOARD_INPUT=SOURCE");
}

[[noreturn]] void exit_after_output() {
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

[[noreturn]] void print_help(const char* name, const char* usage, program_command_line kind) {
    std::fputs(usage, stdout);
    std::fputs("\n", stdout);
    if (kind == program_command_line::loader)
        print_loader_help();
    else
        print_analyser_help();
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

// Whether an option of the line sets the variable.
bool given_for(const char* const* given, const char* variable) {
    for (int k = 0; k < program_option_count; ++k)
        if (given[k] && !std::strcmp(program_options[k].variable, variable)) return true;
    return false;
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

    std::vector<option> options(size_t(program_option_count) + 1, option{});
    std::string letters = ":"; // ':' first: a missing value is told apart from an unknown option
    for (int k = 0; k < program_option_count; ++k) {
        const program_option& o = program_options[k];
        options[k] = {o.name, o.value ? required_argument : no_argument, nullptr, option_value(k)};
        if (o.letter) letters += o.letter;
    }

    // Help, the version and the listing come first, whatever else the line holds: the
    // settings are checked only when the program starts.
    bool list_inputs = false;
    std::vector<const char*> given(size_t(program_option_count), nullptr);
    opterr = 0; // the messages below name the program and the option as given
    optind = 1;
    for (;;) {
        int value = getopt_long(argc, argv, letters.c_str(), options.data(), nullptr);
        if (value == -1) break;
        const char* word = argv[optind - 1]; // the word just taken (getopt moves operands on)
        if (value == ':') {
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
        }
        int k = option_index(value);
        const program_option& o = program_options[k];
        if (o.does == option_does::help) print_help(name, usage, kind);
        if (o.does == option_does::version) print_version(name);
        if (o.does == option_does::list_inputs) {
            list_inputs = true;
        } else if (!o.value) {
            given[k] = "1"; // a flag
        } else if (!*optarg) {
            usage_error(name, std::string("option '--") + o.name + "' needs a value");
        } else {
            given[k] = optarg;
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
        if (given_for(given.data(), "DSPBOARD_INPUT"))
            usage_error(name,
                        std::string("both --input and the sound file '") + file + "' name the input");
        if (!*file) usage_error(name, "the sound file's name is empty");
    }
    if (list_inputs) std::exit(input_list(stdout));

    for (int k = 0; k < program_option_count; ++k) {
        const program_option& o = program_options[k];
        if (!given[k]) continue;
        setenv(o.variable, given[k], 1);
        machine_setting_source(o.variable, (std::string("--") + o.name).c_str());
    }
    if (file) {
        setenv("DSPBOARD_INPUT", (std::string("file:") + file).c_str(), 1);
        machine_setting_source("DSPBOARD_INPUT", "sound file");
    }
}
