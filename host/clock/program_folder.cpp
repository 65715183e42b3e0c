/*
 * Cuts the target of /proc/self/exe at its last slash.
 */
#include "clock/program_folder.h"

#include <climits>
#include <unistd.h>

std::string host_program_folder() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    // readlink adds no terminator; the size less one left room for it.
    exe[n] = 0;
    std::string path = exe;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}
