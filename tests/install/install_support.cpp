/*
 * Runs shell lines through popen and gathers their output and exit status; the cmake install is
 * built on that and reports failure as text.
 */
#include "install_support.h"

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

command_result run_command(const std::string& command) {
    command_result result;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    int status = pclose(pipe);
    // A shell ended by a signal has no exit code, so it gets -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string install_into(const std::string& root, const std::string& prefix) {
    command_result r = run_command(
        "DESTDIR='" + root + "' '" CMAKE_COMMAND "' --install '" VORNAL_BUILD_DIR "' --prefix '" +
        prefix + "'");
    // A silent failure still needs some text, since callers take empty as success.
    return r.status == 0 ? "" : r.out.empty() ? std::string("cmake --install failed") : r.out;
}

std::string make_folder(const std::string& folder, const std::string& name) {
    std::string path = folder + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}
