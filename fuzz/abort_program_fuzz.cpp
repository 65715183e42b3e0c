// vornal's fatal exit, as the fuzz targets have it: the message is still formatted (so its
// arguments are tried too), then the exit becomes an exception back to the target.
#include <cstdarg>
#include <cstdio>

#include "vornal/abort_program.h"
#include "fuzz/fuzz_support.h"

void abort_program(const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw fuzz_exit{32767};
}
