/*
 * Starts programs for the tests and gathers what they leave: output, errors and how they ended.
 * run_built_program has prepare_child build every string and pointer array before the fork; the
 * child then only makes system calls through enter_child and execve. The parent drains two pipes
 * to their end and then reaps the child, both under a single deadline. The remaining functions
 * find such a child in /proc, run shell commands and word results for messages.
 */
#include "program_run.h"

#include "run_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {
constexpr uid_t nobody_id = 65534;

// The order matters: once setuid has given up root, the process may no longer change its groups. A
// failure ends the child with 125, so the program never runs with more rights than asked.
void drop_to_nobody() {
    if (setgroups(0, nullptr) != 0 || setgid(nobody_id) != 0 || setuid(nobody_id) != 0)
        _exit(125);
}

} // namespace

std::string built_program(const std::string& name) {
    return std::string(VORNAL_BIN_DIR) + "/" + name;
}

std::string generated_image(const std::string& name) {
    return std::string(VORNAL_FIRMWARE_DIR) + "/" + name;
}

std::vector<std::string> test_environment(
    const std::vector<std::pair<std::string, std::string>>& settings) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // rfind with position 0 matches only at the start, so it is a prefix test: PC_X=1 is
        // dropped, MYPC_X=1 stays.
        bool own = entry.rfind("PC_", 0) == 0 || entry.rfind("DSPBOARD", 0) == 0;
        for (const char* name :
             {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "TMUX=", "STY="})
            own = own || entry.rfind(name, 0) == 0;
        // A variable the run names (HOME, say) replaces the caller's: the first one wins.
        for (const auto& s : settings) own = own || entry.rfind(s.first + "=", 0) == 0;
        if (!own) env.push_back(entry);
    }
    std::vector<std::pair<std::string, std::string>> given = {{"PC_DISPLAY", "none"},
                                                              {"DSPBOARD_PACE", "fast"}};
    // A name given twice keeps its last value: the first A=1 is appended, then A=2 finds it in
    // given and overwrites it.
    for (const auto& s : settings) {
        bool replaced = false;
        for (auto& e : given)
            if (e.first == s.first) e.second = s.second, replaced = true;
        if (!replaced) given.push_back(s);
    }
    for (const auto& s : given) env.push_back(s.first + "=" + s.second);
    return env;
}

void prepare_child(child_start& start, const std::string& folder, const std::string& argument0,
                   const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env,
                   const std::optional<std::string>& input) {
    start.folder = folder;
    start.input_path.clear();
    if (input) {
        start.input_path = folder + "/.standard-input";
        write_file(start.input_path, *input);
    }
    start.env_text = test_environment(env);
    start.arg_text = {argument0};
    start.arg_text.insert(start.arg_text.end(), args.begin(), args.end());
    // The pointers are taken only when the texts are complete, since a later push_back could move
    // the strings. For the same reason start must not be copied or its texts changed before
    // execve.
    start.envp.clear();
    for (auto& e : start.env_text) start.envp.push_back(e.data());
    start.envp.push_back(nullptr);
    start.argv.clear();
    for (auto& a : start.arg_text) start.argv.push_back(a.data());
    start.argv.push_back(nullptr);
}

void enter_child(const child_start& start) {
    // A freshly forked child leads no process group, so setsid succeeds here.
    setsid();
    if (chdir(start.folder.c_str()) != 0) _exit(126);
    if (start.input_path.empty()) {
        close(0);
        return;
    }
    int in = open(start.input_path.c_str(), O_RDONLY);
    if (in < 0) _exit(126);
    dup2(in, 0);
    close(in);
}

program_result run_built_program(const std::string& folder, const program_run& how) {
    program_result result;
    child_start start;
    prepare_child(start, folder, how.argument0.empty() ? how.program : how.argument0, how.args,
                  how.env, how.input);
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;

    pid_t child = fork();
    if (child == 0) {
        enter_child(start);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The program keeps only descriptors 1 and 2 of the pipes; a spare read end in it would
        // hide from it that the reader has gone.
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (how.file_size_limit >= 0) {
            rlimit limit{rlim_t(how.file_size_limit), rlim_t(how.file_size_limit)};
            // An ignored signal stays ignored across execve, so the setting reaches the program.
            signal(SIGXFSZ, SIG_IGN); // as on a full disk, the write fails and says so
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        // Done last, since entering the folder and opening the input may need the rights of the
        // caller.
        if (how.as_nobody && geteuid() == 0) drop_to_nobody();
        execve(how.program.c_str(), start.argv.data(), start.envp.data());
        _exit(127);
    }
    // While the parent held a write end itself, read would never report the end of the output.
    close(out_pipe[1]);
    close(err_pipe[1]);

    // Both pipes are drained while the program runs, so that it never blocks on a full one.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(how.timeout_seconds);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            result.timed_out = true;
            kill(child, SIGKILL);
            break;
        }
        // A timeout or an interrupted poll goes round again, so the deadline is looked at about
        // every 100 ms even when the program is silent.
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int wstatus = 0;
    // A program that closed its output early may still be running: it gets the same bound.
    while (waitpid(child, &wstatus, WNOHANG) == 0) {
        // After the kill the loop goes on until waitpid has reaped the child, so no zombie is
        // left.
        if (std::chrono::steady_clock::now() > give_up) {
            result.timed_out = true;
            kill(child, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    return result;
}

std::string describe(const program_result& result) {
    // The timeout is asked first: a run stopped for it also carries signal 9 from the kill.
    std::string how = result.timed_out ? "stopped: it did not end in time"
                      : result.signal  ? "ended by signal " + std::to_string(result.signal)
                                       : "status " + std::to_string(result.status);
    return how + ", standard error: " + result.err;
}

pid_t running_child(const std::string& program) {
    for (auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(e.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The line reads "pid (name) state parent ...", and the name may itself hold spaces or
        // parentheses. In "42 (a) b) S 7" the last ')' is the true end, and two characters on, the
        // fields are S and 7.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long parent = 0;
        if (!(fields >> state >> parent) || parent != long(getpid())) continue;
        std::error_code error;
        // Compares the files themselves, through the exe link. With error passed, a process that
        // has just gone counts as no match instead of throwing.
        if (std::filesystem::equivalent(e.path() / "exe", program, error))
            return pid_t(std::stol(name));
    }
    return 0;
}

std::string shell_output(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    int code = pclose(pipe);
    if (status) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    return out;
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    // Moving on by one character finds overlaps: "aa" stands twice in "aaa". An empty part is
    // found at each position and at the end, so "ab" gives 3.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
