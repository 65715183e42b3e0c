// What every fuzz target shares: a scratch folder to work in, files written from the input,
// and the fatal exits of the programs turned into an exception the target catches.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The process would have ended here with this status (abort_program, machine_setting_error).
// The harness's own definitions of those exits throw it instead, so that the next input runs;
// the programs themselves keep their real exits.
struct fuzz_exit {
    int status;
};

// Makes a fresh scratch folder under /dev/shm (or /tmp), removed at exit, and sends standard
// output, which the readers report on, to /dev/null. The current folder stays as it was, so
// that libFuzzer finds the inputs and folders it is given by relative paths.
void fuzz_start();
// The path of name in the scratch folder.
const char* fuzz_path(const char* name);
// Writes the input to name in the scratch folder.
void fuzz_write(const char* name, const uint8_t* data, size_t size);
// Standard input reads the input from its start.
void fuzz_stdin(const uint8_t* data, size_t size);
