// The end of a run for a malformed setting. It sits alone in its file so that a test harness
// may supply its own (the fuzz targets make it return to them).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "machine_services.h"

void machine_setting_error(const char* variable, const char* format, ...) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: ", machine_program_name(), machine_setting_name(variable));
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(2);
}
