/*
 * Starts child processes, times them and sees them ended. start_timed forks a program behind
 * /usr/bin/time, and finish_timed polls until it ends, reads back the files it left and words the
 * reason for a failure; pipelines, background programs and servers run until end_group or
 * end_server is called. What has to go on an interrupt is kept in lists shared by the whole file:
 * starting adds an entry, ending removes it, and on_interrupt walks what is left. measure.work and
 * measure.run_folder have to be set before the first timed run.
 */
#include "measure_run.h"

#include "program_run.h"
#include "run_folder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

measure_settings measure;

namespace {
std::vector<pid_t> groups;    // process groups of measure's, alive
// An entry may be negative: start_server stores minus its leader's pid, and kill() then signals
// that whole group.
std::vector<pid_t> processes; // processes of measure's outside such groups
std::vector<std::string> tmux_sockets;
// Numbers the timed runs, so that two running at once write to different files: run-1.out,
// run-2.out.
int file_number = 0;

// Called in a forked child only, and does not come back: the program takes over, or the child ends
// with 127. _exit leaves alone the stdio buffers and exit handlers copied from measure. A null env
// keeps measure's own environment.
void exec_or_die(const std::vector<std::string>& command, const std::vector<std::string>* env) {
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp; // lives until the exec
    if (env) {
        for (const auto& e : *env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        environ = envp.data();
    }
    // An ignored signal stays ignored across an exec, unlike a handler, which is reset.
    std::signal(SIGPIPE, SIG_DFL); // measure's own is ignored; the programs' is as usual
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "measure: cannot start %s\n", argv[0]);
    _exit(127);
}

// For a child before its exec. Status 126 marks a failed preparation, as 127 marks a program that
// could not be started; text_wait tells both from a program's own ending.
void to_fd(const std::string& path, int fd, int flags) {
    int f = open(path.c_str(), flags, 0644);
    if (f < 0) _exit(126);
    dup2(f, fd);
    close(f);
}

void drop(std::vector<pid_t>& list, pid_t pid) {
    list.erase(std::remove(list.begin(), list.end(), pid), list.end());
}

// The folder goes last, after the programs that write into it have been signalled. The exit status
// is the shell's convention: 128 + 2 = 130 for SIGINT.
void on_interrupt(int signal) {
    for (pid_t g : groups)
        kill(-g, SIGKILL);
    for (pid_t p : processes)
        kill(p, SIGTERM);
    // A tmux server detaches from the process that started it, so killing a group does not reach
    // it; it has to be asked through its socket.
    for (const auto& s : tmux_sockets) {
        pid_t p = fork();
        if (p == 0) {
            execlp("tmux", "tmux", "-L", s.c_str(), "kill-server", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (p > 0) waitpid(p, nullptr, 0);
    }
    if (!measure.work.empty()) {
        pid_t p = fork();
        if (p == 0) {
            execlp("rm", "rm", "-rf", measure.work.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (p > 0) waitpid(p, nullptr, 0);
    }
    _exit(128 + signal);
}
} // namespace

// From a clock that is never set back: only the difference between two calls has a meaning.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_seconds(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

void note(const std::string& text) {
    std::fprintf(stderr, "measure: %s\n", text.c_str());
}

// A name with a slash is tested as it stands, as execvp would take it. Otherwise the entries of
// PATH are tried in turn: "/usr/bin:/bin" gives "/usr/bin" at 0, then "/bin" at 9, where no
// further colon ends the search.
bool on_path(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0;;) {
        size_t colon = dirs.find(':', at);
        std::string dir =
            dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) return false;
        at = colon + 1;
    }
}

// Returns while the program is still running, though only after hold_input seconds if those are
// given. When the pipe or the fork fails, pid is not positive, and finish_timed reports that as
// "could not start".
started start_timed(const run_how& how) {
    started run;
    int n = ++file_number;
    run.out_path = measure.work + "/run-" + std::to_string(n) + ".out";
    run.err_path = measure.work + "/run-" + std::to_string(n) + ".err";
    run.time_path = measure.work + "/run-" + std::to_string(n) + ".time";
    // Peak memory from /usr/bin/time, a small process: the peak a child of measure's own
    // reports counts measure's pages copied into it before its exec.
    std::vector<std::string> command = {"/usr/bin/time", "-f", "%M", "-o", run.time_path};
    command.insert(command.end(), how.command.begin(), how.command.end());
    settings given = how.env;
    bool paced = false;
    for (const auto& s : given)
        paced = paced || s.first == "DSPBOARD_PACE";
    if (!paced) given.push_back({"DSPBOARD_PACE", "realtime"}); // the programs' own default
    std::vector<std::string> env = test_environment(given);
    int in[2];
    if (pipe(in) != 0) return run;
    run.since = now_seconds();
    run.pid = fork();
    if (run.pid == 0) {
        // Makes a new session and a group numbered like this child, so that kill(-run.pid) reaches
        // time and the program it runs together.
        setsid();
        if (chdir(measure.run_folder.c_str()) != 0) _exit(126);
        if (how.null_input)
            to_fd("/dev/null", 0, O_RDONLY);
        else
            dup2(in[0], 0);
        // If the child kept a write end of its own input open, the program would never see that
        // input end.
        close(in[0]);
        close(in[1]);
        to_fd(run.out_path, 1, O_WRONLY | O_CREAT | O_TRUNC);
        to_fd(run.err_path, 2, O_WRONLY | O_CREAT | O_TRUNC);
        // The affinity is inherited through fork and exec: set here, it holds for time and for the
        // program.
        if (how.two_cores) {
            cpu_set_t cpus;
            CPU_ZERO(&cpus);
            CPU_SET(0, &cpus);
            CPU_SET(1, &cpus);
            if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) _exit(126);
        }
        exec_or_die(command, &env);
    }
    close(in[0]);
    if (run.pid > 0) groups.push_back(run.pid);
    // Answers are a few bytes: the pipe takes them whole. A program that ended before reading
    // them has closed its end, and the write fails (measure ignores SIGPIPE): nothing lost.
    if (!how.input.empty()) {
        ssize_t written = write(in[1], how.input.data(), how.input.size());
        (void)written;
    }
    if (how.hold_input > 0) {
        sleep_seconds(how.hold_input);
    }
    close(in[1]);
    return run;
}

// The usage from wait4 includes descendants that were waited for, so it covers the program
// although the direct child is time. The run's three files are removed once read, and pid becomes
// -1.
timed finish_timed(started& run, int timeout_seconds) {
    timed t;
    if (run.pid <= 0) {
        t.why = "could not start";
        return t;
    }
    int status = 0;
    rusage usage = {};
    // Counted from the start of the run, not from this call: time spent holding the input or
    // running something else beside it is included.
    double give_up = run.since + timeout_seconds;
    bool killed = false;
    for (;;) {
        pid_t done = wait4(run.pid, &status, WNOHANG, &usage);
        if (done == run.pid) break;
        if (done < 0) break;
        if (!killed && now_seconds() > give_up) {
            kill(-run.pid, SIGKILL);
            killed = true;
        }
        // The step of the polling is also about how exact wall can be: 1 ms.
        sleep_seconds(0.001);
    }
    t.wall = now_seconds() - run.since;
    kill(-run.pid, SIGKILL); // anything it left in its group
    drop(groups, run.pid);
    run.pid = -1;
    t.user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    t.system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    t.out = read_file(run.out_path);
    t.err = read_file(run.err_path);
    // "Command exited with non-zero status N" or "Command terminated by signal N" first, when
    // so; the peak in kB last.
    std::string report = read_file(run.time_path);
    while (!report.empty() && report.back() == '\n')
        report.pop_back();
    // From "Command exited with non-zero status 3", newline, "51200" it takes what follows the
    // last newline: 51200. An empty report gives 0.
    t.rss_kb = std::atol(report.c_str() +
                         (report.rfind('\n') == std::string::npos ? 0 : report.rfind('\n') + 1));
    size_t by_signal = report.find("terminated by signal ");
    for (const auto& p : {run.out_path, run.err_path, run.time_path})
        std::remove(p.c_str());
    // The order matters: a run killed here also shows a signal in its status, but the timeout is
    // the reason to tell. When only the program dies by a signal, time itself lives on and exits,
    // so the signal is found in its report; 21 is the length of the text searched for.
    if (killed)
        t.why = "did not end within " + std::to_string(timeout_seconds) + " s";
    else if (WIFSIGNALED(status))
        t.why = "ended by signal " + std::to_string(WTERMSIG(status));
    else if (by_signal != std::string::npos)
        t.why = "ended by signal " + std::to_string(std::atoi(report.c_str() + by_signal + 21));
    else
        t.status = WEXITSTATUS(status);
    t.ok = t.why.empty() && t.status == 0;
    if (t.why.empty() && !t.ok) t.why = "status " + std::to_string(t.status);
    return t;
}

timed run_timed(const run_how& how) {
    started run = start_timed(how);
    return finish_timed(run, how.timeout_seconds);
}

// Returns the pid of a leader, a fork of measure that starts the commands, waits for them all and
// exits with the last one's status, or 1 if a signal ended that one. With own_group false nothing
// is recorded for an interrupt.
pid_t start_pipeline(const std::vector<std::vector<std::string>>& commands,
                     const std::string& out_path, bool own_group) {
    pid_t leader = fork();
    if (leader == 0) {
        if (own_group) setpgid(0, 0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        std::vector<pid_t> pids;
        int previous = -1;
        for (size_t i = 0; i < commands.size(); ++i) {
            int link[2] = {-1, -1};
            bool last = i + 1 == commands.size();
            if (!last && pipe(link) != 0) _exit(126);
            pid_t p = fork();
            if (p == 0) {
                if (previous >= 0) dup2(previous, 0), close(previous);
                if (last)
                    to_fd(out_path, 1, O_WRONLY | O_CREAT | O_TRUNC); // a FIFO waits here
                else
                    dup2(link[1], 1), close(link[0]), close(link[1]);
                exec_or_die(commands[i], nullptr);
            }
            // The leader must not hold on to the pipes: a write end left open here would keep the
            // next command from ever seeing the end of its input.
            if (previous >= 0) close(previous);
            if (!last) close(link[1]), previous = link[0];
            pids.push_back(p);
        }
        int status = 0, last_status = 0;
        for (pid_t p : pids) {
            waitpid(p, &status, 0);
            last_status = status;
        }
        _exit(WIFEXITED(last_status) ? WEXITSTATUS(last_status) : 1);
    }
    if (leader > 0 && own_group) {
        // Set by parent and child alike, whichever runs first, so that the group exists before
        // anyone signals it.
        setpgid(leader, leader);
        groups.push_back(leader);
    }
    return leader;
}

namespace {
// A program of its own group, nothing on its standard input, its output appended to log.
pid_t start_logged(const std::vector<std::string>& command, const std::string& log) {
    pid_t p = fork();
    if (p == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        to_fd(log, 1, O_WRONLY | O_CREAT | O_APPEND);
        dup2(1, 2);
        exec_or_die(command, nullptr);
    }
    if (p > 0) setpgid(p, p);
    return p;
}
} // namespace

pid_t start_background(const std::vector<std::string>& command, const std::string& log) {
    pid_t p = start_logged(command, log);
    if (p > 0) groups.push_back(p);
    return p;
}

// Up to 100 looks 0.01 s apart make the second of grace. Zero or a negative pid is left alone, so
// a second call does nothing.
void end_group(pid_t& group) {
    if (group <= 0) return;
    kill(-group, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(group, nullptr, WNOHANG) == group) {
            // The leader has ended, but others of its group may not have.
            kill(-group, SIGKILL);
            drop(groups, group);
            group = -1;
            return;
        }
        sleep_seconds(0.01);
    }
    kill(-group, SIGKILL);
    waitpid(group, nullptr, 0);
    drop(groups, group);
    group = -1;
}

pid_t start_server(const std::vector<std::string>& command, const std::string& log) {
    pid_t p = start_logged(command, log);
    if (p > 0) processes.push_back(-p); // SIGTERM to the group on an interrupt
    return p;
}

// Gives the same grace as end_group but says whether it was enough. The entry to drop is the
// negative one start_server made.
bool end_server(pid_t& group, double seconds) {
    if (group <= 0) return true;
    kill(-group, SIGTERM);
    bool in_order = false;
    for (double waited = 0; waited < seconds; waited += 0.01) {
        if (waitpid(group, nullptr, WNOHANG) == group) {
            in_order = true;
            break;
        }
        sleep_seconds(0.01);
    }
    kill(-group, SIGKILL); // anything left in its group
    // The leader was not reaped in the loop; after SIGKILL this wait is short.
    if (!in_order) waitpid(group, nullptr, 0);
    drop(processes, -group);
    group = -1;
    return in_order;
}

void remember_process(pid_t pid) {
    processes.push_back(pid);
}
// To be called once the process has ended, as its number may then be given to another one.
void forget_process(pid_t pid) {
    drop(processes, pid);
}
void remember_tmux(const std::string& socket) {
    tmux_sockets.push_back(socket);
}
void forget_tmux(const std::string& socket) {
    tmux_sockets.erase(std::remove(tmux_sockets.begin(), tmux_sockets.end(), socket),
                       tmux_sockets.end());
}

void end_everything_on_interrupt() {
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, on_interrupt);
    std::signal(SIGPIPE, SIG_IGN);
}
