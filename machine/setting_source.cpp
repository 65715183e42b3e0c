// Where each setting came from, for the messages about it: a setting given on the command line
// is named as the user wrote it there (its option, or the sound file) rather than by its
// environment variable.
#include <cstring>
#include <string>

#include "machine_services.h"

namespace {
struct setting_source {
    const char* variable;
    std::string given_as;
};
setting_source sources[16];
int source_count = 0;
} // namespace

void machine_setting_source(const char* variable, const char* given_as) {
    for (int k = 0; k < source_count; ++k)
        if (std::strcmp(sources[k].variable, variable) == 0) {
            sources[k].given_as = given_as;
            return;
        }
    if (source_count < int(sizeof sources / sizeof sources[0]))
        sources[source_count++] = {variable, given_as};
}

const char* machine_setting_name(const char* variable) {
    for (int k = 0; k < source_count; ++k)
        if (std::strcmp(sources[k].variable, variable) == 0) return sources[k].given_as.c_str();
    return variable;
}

void (*machine_setting_error_shown)(const char* message) = nullptr;
