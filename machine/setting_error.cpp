// The end of a run for a malformed setting. It sits alone in its file so that a test harness
// may supply its own (the fuzz targets make it return to them).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "machine_services.h"

void machine_setting_error(const char* variable, const char* format, ...) {
    std::fflush(stdout);
    char said[1024];
    int head = std::snprintf(said, sizeof said, "%s: %s: ", machine_program_name(),
                             machine_setting_name(variable));
    va_list args;
    va_start(args, format);
    if (head >= 0 && size_t(head) < sizeof said)
        std::vsnprintf(said + head, sizeof said - size_t(head), format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", said);
    if (machine_setting_error_shown) machine_setting_error_shown(said);
    std::exit(2);
}
