#include "control/console.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "pc/console.h"

namespace {
int terminal_output = -1; // -1: not asked yet
}

void console_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    console_vprintf(format, args);
    va_end(args);
    if (terminal_output < 0) terminal_output = isatty(STDOUT_FILENO) ? 1 : 0;
    if (terminal_output) std::fflush(stdout);
}
