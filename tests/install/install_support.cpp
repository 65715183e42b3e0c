/*
 * Builds shell command lines, runs them through shell_output and hands back the exit status with
 * the merged output; install_into rests on run_command and reduces its result to an error text.
 */
#include "install_support.h"

#include "program_run.h"

#include <cstdio>
#include <filesystem>

command_result run_command(const std::string& command) {
    command_result result;
    result.out = shell_output(command + " 2>&1", &result.status);
    return result;
}

std::string install_into(const std::string& root, const std::string& prefix) {
    command_result r = run_command(
        "DESTDIR='" + root + "' '" CMAKE_COMMAND "' --install '" VORNAL_BUILD_DIR "' --prefix '" +
        prefix + "'");
    // A failure that printed nothing still gives a text, because an empty string means success.
    return r.status == 0 ? "" : r.out.empty() ? std::string("cmake --install failed") : r.out;
}

std::string make_folder(const std::string& folder, const std::string& name) {
    std::string path = folder + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}
