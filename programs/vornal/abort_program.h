// vornal's fatal-error exit.
#pragma once

// "\n\nabort: ", the formatted message and "\n\n" on standard error; exit status 32767.
[[noreturn]] void abort_program(const char* format, ...) __attribute__((format(printf, 1, 2)));
