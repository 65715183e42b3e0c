// Child programs: started from the current directory with the argument vector given, and
// waited for. The child sees the parent's DSP board: its shared descriptor is named in the
// child's environment (child_pass_descriptor), and in that child's alone.
#include "pc/child.h"

#include "machine.h"
#include "machine_hooks.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

double child_wait_seconds = 30.0;
int child_end_signal = 0;

namespace {
// The child being waited for, so that every end of the parent (a signal among them) can end
// it too rather than leave it running with no parent.
volatile sig_atomic_t running_child = 0;

struct child_environment {
    const char* shared_variable = nullptr;
    int (*shared_descriptor)() = nullptr;
    std::vector<std::string> replaced; // NAME=VALUE, each in place of the parent's NAME
};
child_environment handed_down;

bool named(const char* entry, const std::string& name_and_value) {
    size_t n = name_and_value.find('=') + 1;
    return std::strncmp(entry, name_and_value.c_str(), n) == 0;
}
} // namespace

void child_pass_descriptor(const char* variable, int (*descriptor)()) {
    handed_down.shared_variable = variable;
    handed_down.shared_descriptor = descriptor;
}

void child_set_variable(const char* name, const char* value) {
    std::string entry = std::string(name) + "=";
    auto& r = handed_down.replaced;
    for (auto it = r.begin(); it != r.end(); ++it)
        if (it->compare(0, entry.size(), entry) == 0) {
            r.erase(it);
            break;
        }
    if (value) r.push_back(entry + value);
}

int run_child_program(const char* path, char* const argv[]) {
    child_end_signal = 0;
    // As under DOS, a bare name is the program of that name in the current directory; the
    // search path is not consulted.
    std::string program = std::strchr(path, '/') ? path : std::string("./") + path;

    // A shared device's descriptor is closed on exec; the child gets a copy that is not.
    int inherited = -1;
    if (handed_down.shared_descriptor)
        if (int fd = handed_down.shared_descriptor(); fd >= 0) inherited = fcntl(fd, F_DUPFD, 3);
    std::string shared_entry;
    if (handed_down.shared_variable) shared_entry = std::string(handed_down.shared_variable) + "=";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (!shared_entry.empty() && named(*e, shared_entry)) continue;
        bool replaced = false;
        for (const std::string& r : handed_down.replaced) replaced = replaced || named(*e, r);
        if (!replaced) env.push_back(*e);
    }
    for (std::string& r : handed_down.replaced) env.push_back(r.data());
    if (inherited >= 0) {
        shared_entry += std::to_string(inherited);
        env.push_back(shared_entry.data());
    }
    env.push_back(nullptr);

    std::fflush(stdout);
    std::fflush(stderr);
    // No signal may end the parent between the start and the record of the child; the child
    // itself starts with the parent's usual mask.
    sigset_t all, usual;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &usual);
    // A failed exec is told back through a pipe that a successful one closes, so that a
    // program that cannot start is -1 here rather than a child's exit status.
    int told[2];
    if (pipe2(told, O_CLOEXEC) != 0) {
        sigprocmask(SIG_SETMASK, &usual, nullptr);
        if (inherited >= 0) close(inherited);
        return -1;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The child ends with its parent, even one killed outright that can end nothing: the
        // kernel's parent-death signal, and a parent already gone before it was asked for.
        close(told[0]);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        // The parent's handlers are not the child's: a signal before the exec takes its
        // default action.
        for (int s = 1; s < NSIG; s++) {
            struct sigaction now;
            if (sigaction(s, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
            if (now.sa_handler == SIG_DFL && !(now.sa_flags & SA_SIGINFO)) continue;
            struct sigaction usual_action {};
            usual_action.sa_handler = SIG_DFL;
            sigaction(s, &usual_action, nullptr);
        }
        sigprocmask(SIG_SETMASK, &usual, nullptr);
        execve(program.c_str(), argv, env.data());
        int error = errno;
        ssize_t ignored = write(told[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    if (pid > 0) running_child = pid;
    sigprocmask(SIG_SETMASK, &usual, nullptr);
    close(told[1]);
    if (inherited >= 0) close(inherited);
    int exec_error = 0;
    ssize_t got = 0;
    if (pid > 0)
        while ((got = read(told[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
        }
    close(told[0]);
    if (pid < 0) return -1;
    if (got > 0) {
        // Reaped here: it never ran.
        running_child = 0;
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = exec_error;
        return -1;
    }

    // The wait is bounded: a child that hangs is stopped, and said so.
    int64_t started = machine_host.clock_ns();
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) running_child = 0;
        if (done == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) child_end_signal = WTERMSIG(status);
            return 128 + child_end_signal;
        }
        if (done < 0 && errno != EINTR) {
            running_child = 0;
            return -1;
        }
        double waited = double(machine_host.clock_ns() - started) / 1e9;
        if (waited > child_wait_seconds) {
            child_end_running();
            std::fprintf(stderr, "%s: %s did not end within %g seconds and was stopped\n",
                         machine_program_name(), path, child_wait_seconds);
            return -1;
        }
        timespec nap{0, 2000000};
        nanosleep(&nap, nullptr);
    }
}

void child_end_running() {
    pid_t pid = running_child;
    if (pid <= 0) return;
    running_child = 0;
    int saved = errno;
    kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    errno = saved;
}
