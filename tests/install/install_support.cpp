#include "install_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

scratch_root::scratch_root() {
    char name[] = "/tmp/vornal-install-XXXXXX";
    if (mkdtemp(name)) path_ = name;
}

scratch_root::~scratch_root() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string scratch_root::make_folder(const std::string& name) const {
    std::string folder = path_ + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
}

command_result run_command(const std::string& command) {
    command_result result;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string install_into(const std::string& root, const std::string& prefix) {
    command_result r = run_command("DESTDIR='" + root + "' '" CMAKE_COMMAND "' --install '"
                                   VORNAL_BUILD_DIR "' --prefix '" + prefix + "'");
    return r.status == 0 ? "" : r.out.empty() ? std::string("cmake --install failed") : r.out;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
