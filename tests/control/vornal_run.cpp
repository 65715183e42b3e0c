#include "vornal_run.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

const char* const rate_question = "enter sample rate in Hz (160-40000)";
const char* const log_question = "log display (1/0)";
const char* const shift_question = "enter shift count (0-7)";
const char* const grid_question = "enter grid spacing in Hertz";
const std::string banner = "\nvornal 18 August 1987\n";
const std::string ctrl_c_line = "\npress Ctrl C to exit to dos ...\n";
const std::string loaded_line = "\ntms320 loaded ...\n";

std::string real_prompt(const char* prompt, double value) {
    char text[200];
    std::snprintf(text, sizeof text, "\n%40s {%12.5f}  : ", prompt, value);
    return text;
}

std::string int_prompt(const char* prompt, long long value) {
    char text[200];
    std::snprintf(text, sizeof text, "\n%40s {%12lld}  : ", prompt, value);
    return text;
}

std::string actual_rate_line(double rate) {
    char text[200];
    std::snprintf(text, sizeof text, "\nactual sample rate will be %f Hz, resolution %.3f Hz\n",
                  rate, rate / 512.0);
    return text;
}

namespace {
std::string slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

child_result run_vornal(const std::string& folder, const std::string& answers,
                        const std::vector<std::pair<std::string, std::string>>& env) {
    const std::string in = folder + "/vornal.in", out = folder + "/vornal.out",
                      err = folder + "/vornal.err";
    std::ofstream(in, std::ios::binary) << answers;
    pid_t pid = fork();
    if (pid == 0) {
        setsid(); // no controlling terminal: keys come from the script alone
        if (chdir(folder.c_str()) != 0) _exit(120);
        int fd_in = open(in.c_str(), O_RDONLY);
        int fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fd_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd_in, STDIN_FILENO);
        dup2(fd_out, STDOUT_FILENO);
        dup2(fd_err, STDERR_FILENO);
        setenv("PC_DISPLAY", "none", 1);
        setenv("DSPBOARD_PACE", "fast", 1);
        setenv("DSPBOARD_INPUT", "tone:1000:0.5", 1);
        unsetenv("PC_KEYS");
        unsetenv("PC_SNAPSHOTS");
        unsetenv("DSPBOARD");
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        execl(VORNAL_BIN_DIR "/vornal", "vornal", static_cast<char*>(nullptr));
        _exit(121);
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    child_result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

std::string describe(const child_result& result) {
    return "status " + std::to_string(result.status) + ", standard error: " + result.err;
}
