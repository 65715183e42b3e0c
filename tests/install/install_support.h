// Scratch folders and shell commands for the tests of the installed programs.
#pragma once
#include <string>

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class scratch_root {
  public:
    scratch_root();
    ~scratch_root();
    scratch_root(const scratch_root&) = delete;
    scratch_root& operator=(const scratch_root&) = delete;
    const std::string& path() const { return path_; }
    std::string make_folder(const std::string& name) const; // its path

  private:
    std::string path_;
};

struct command_result {
    int status = -1; // exit status, -1 when it did not end normally
    std::string out; // standard output and error together
};

// Runs a shell command line, its output caught.
command_result run_command(const std::string& command);

// Installs this build into root (as DESTDIR) under the prefix; returns cmake's output on
// failure, empty on success.
std::string install_into(const std::string& root, const std::string& prefix);

std::string read_text(const std::string& path);
