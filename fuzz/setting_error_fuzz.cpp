// The machine's exit for a malformed setting, as the fuzz targets have it: the message is
// still formatted (so its arguments are tried too), then the exit becomes an exception back
// to the target.
#include <cstdarg>
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "machine.h"

void machine_setting_error(const char*, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw fuzz_exit{2};
}
