// The analysers' options in one table, which the command line's parser, --help, the loader's
// help and the check of the manual pages all read. A new option is one row of program_options
// (options.cpp): a setting names its variable, which the option sets; a flag has no value and
// sets its variable to "1".
#pragma once
#include <cstdint>

// The help's groups, in the help's order.
enum class option_group : uint8_t { input, screen, board, other };

// What an option does: most set their variable; the others are the program's own.
enum class option_does : uint8_t { setting, help, version, list_inputs };

struct program_option {
    const char* name;                // the long option, without its "--"
    const char* value = nullptr;     // its value as the help names it; null: a flag
    const char* variable = nullptr;  // the environment variable it sets
    char letter = 0;                 // its short option, or none
    option_group group = option_group::other;
    option_does does = option_does::setting;
    bool loader = false;             // read by the loader too, when it is started on its own
    const char* help = "";           // the help's words for it
};

extern const program_option program_options[];
extern const int program_option_count;
