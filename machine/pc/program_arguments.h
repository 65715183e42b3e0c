// The command line every program of the PC knows: --help and --version.
#pragma once

// Before machine_start: a first argument --help prints the program's usage followed by the
// machine's settings in short and exits 0; --version prints one version line and exits 0.
// Otherwise it returns, and the program reads its own arguments.
void machine_help_and_version(const char* program_name, int argc, char** argv, const char* usage);

// For a program that takes no arguments: any argument ends it with a message naming it and
// pointing to --help, exit status 2.
void machine_no_arguments(const char* program_name, int argc, char** argv);
