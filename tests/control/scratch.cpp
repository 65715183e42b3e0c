/*
 * Gives a test its own temporary working folder and runs code in a forked child whose output it
 * collects. The constructor changes the current directory of the whole process, and the destructor
 * changes it back. run_in_child uses relative names, so while a scratch_folder is current its two
 * output files land there and are removed with it.
 */
#include "scratch.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

scratch_folder::scratch_folder() {
    previous_ = std::filesystem::current_path().string();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char name[] = "/tmp/control_test_XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
    std::filesystem::current_path(path_);
}

scratch_folder::~scratch_folder() {
    // Leave the folder before deleting it; the error_code overload below keeps a failed removal
    // from throwing out of the destructor.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void scratch_folder::write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, just like an empty file.
std::string scratch_folder::read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {
std::string slurp(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

child_result run_in_child(const std::function<void()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open("child.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("child.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        body();
        std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    child_result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp("child.out");
    result.err = slurp("child.err");
    return result;
}
