#include "vornal/control/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "pc/console.h"

namespace {
int terminal_output = -1; // -1: not asked yet
}

void console_print(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (size_t(n) < sizeof small) {
        console_write(small, size_t(n));
    } else {
        std::string big(size_t(n) + 1, '\0');
        va_start(args, format);
        std::vsnprintf(big.data(), big.size(), format, args);
        va_end(args);
        console_write(big.data(), size_t(n));
    }
    if (terminal_output < 0) terminal_output = isatty(STDOUT_FILENO) ? 1 : 0;
    if (terminal_output) std::fflush(stdout);
}
