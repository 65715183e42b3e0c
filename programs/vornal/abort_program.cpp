#include "abort_program.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void abort_program(const char* format, ...) {
    std::fflush(stdout);
    std::fputs("\n\nabort: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\n\n", stderr);
    std::exit(32767); // a parent sees the low eight bits, 255
}
