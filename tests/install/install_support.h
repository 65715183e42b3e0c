// Shell commands for the tests of the installed programs: cmake's install, cpack, dpkg-deb,
// mandoc.
#pragma once
#include <string>

struct command_result {
    int status = -1; // exit status, -1 when it did not end normally
    std::string out; // standard output and error together
};

// Runs a shell command line, its output caught.
command_result run_command(const std::string& command);

// Installs this build into root (as DESTDIR) under the prefix; returns cmake's output on
// failure, empty on success.
std::string install_into(const std::string& root, const std::string& prefix);

// A folder made inside folder (with its parents); its path.
std::string make_folder(const std::string& folder, const std::string& name);
