/*
 * Answers the command line of programs whose settings come from environment variables. Both
 * functions look at argv[1] alone and return when there is none; otherwise they may print and end
 * the process. Where a program uses both, machine_help_and_version has to come first, because
 * machine_no_arguments rejects --help and --version like anything else.
 */
#include "host/start/machine_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef VORNAL_VERSION
// Used when the build defines no version; a definition must be a string, since it is printed with
// %s.
#define VORNAL_VERSION "unknown"
#endif

namespace {
// The settings table, in short; the manual pages and the README give it in full.
const char* const settings_help =
    "Settings (environment variables):\n"
    "  PC_DISPLAY=auto|window|terminal|none   where the screen is shown (auto: a window\n"
    "                                         when a display server answers, else this\n"
    "                                         terminal if it can show it)\n"
    "  PC_CONSOLE=auto|stdio|window           where answers are typed (auto)\n"
    "  PC_TERMINAL_GRAPHICS=auto|kitty|sixel|symbols\n"
    "                                         how a terminal draws graphics screens (auto)\n"
    "  PC_SNAPSHOTS=DIR                       a PNG of every graphics screen left, in DIR\n"
    "                                         (made when missing)\n"
    "  PC_KEYS=KEY[@N],...                    scripted keys: a character, space, comma,\n"
    "                                         enter, esc, F1-F10, up, down, left, right,\n"
    "                                         pgup, pgdn, home, end, ctrl-c; N: key tests\n"
    "                                         that find no key before it\n"
    "  DSPBOARD=port=300,window=d000,clock=25e6\n"
    "                                         the board's jumpers and clock\n"
    "  DSPBOARD_INPUT=demo                    the board's input: demo, tone:FREQ[:AMPL],\n"
    "                                         noise[:AMPL], sweep:FROM:TO:SECONDS[:AMPL]\n"
    "                                         (summed with +), file:PATH, capture,\n"
    "                                         capture:NAME\n"
    "  DSPBOARD_PACE=realtime|fast            blocks in real time, or at once\n";
} // namespace

// Returns on any other first argument, leaving it to the caller; a --help in second place goes
// unnoticed.
void machine_help_and_version(const char* name, int argc, char** argv, const char* usage) {
    if (argc < 2) return;
    if (std::strcmp(argv[1], "--help") == 0) {
        // Printed as it stands, so a percent sign in usage is harmless.
        std::fputs(usage, stdout);
        std::fputs("\n", stdout);
        std::fputs(settings_help, stdout);
        std::printf("\nSee %s(1).\n", name);
        // Output is buffered, so a full disk may show up only at the flush; status 1 then tells
        // the caller that the help was not written.
        std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", name, VORNAL_VERSION);
        std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
    }
}

// Returns only when no argument was given. For a program named prog, "prog x" reports 'x' on
// standard error and ends with status 2, apart from the 1 of a failed write above.
void machine_no_arguments(const char* name, int argc, char** argv) {
    if (argc < 2) return;
    std::fprintf(stderr,
                 "%s: unknown argument '%s' (%s takes no arguments; its settings are "
                 "environment variables, listed by %s --help)\n",
                 name, argv[1], name, name);
    std::exit(2);
}
