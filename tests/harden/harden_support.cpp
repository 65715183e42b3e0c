#include "harden_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {
constexpr uid_t nobody_id = 65534;

void drop_to_nobody() {
    if (setgroups(0, nullptr) != 0 || setgid(nobody_id) != 0 || setuid(nobody_id) != 0)
        _exit(125);
}

bool on_path(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}
} // namespace

std::string unreadable_skip_reason(const scratch_folder& folder, const std::string& program) {
    if (geteuid() != 0) {
        std::string probe = folder / ".probe";
        write_file(probe, "x");
        chmod(probe.c_str(), 0);
        bool refused = access(probe.c_str(), R_OK) != 0;
        unlink(probe.c_str());
        return refused ? "" : "this user reads files whatever their permission bits say";
    }
    chmod(folder.path().c_str(), 0755);
    pid_t child = fork();
    if (child == 0) {
        drop_to_nobody();
        _exit(access(program.c_str(), X_OK) == 0 && access(folder.path().c_str(), X_OK) == 0 ? 0
                                                                                              : 1);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) == 125)
        return "running as root, and cannot become the user nobody to be refused a file";
    if (WEXITSTATUS(wstatus) != 0)
        return "running as root, and the user nobody cannot reach " + program + " or /tmp";
    return "";
}

sound_server::sound_server() {
    if (!on_path("pulseaudio")) {
        why_not_ = "pulseaudio is not installed";
        return;
    }
    const std::string& dir = folder_.path();
    fs::create_directories(dir + "/home");
    fs::create_directories(dir + "/run");
    write_file(dir + "/pa.pa", "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                                   dir + "/native\n"
                                   "load-module module-null-sink sink_name=vsink rate=44100 "
                                   "channels=2\n"
                                   "set-default-sink vsink\nset-default-source vsink.monitor\n");
    pid_t child = fork();
    if (child == 0) {
        setsid();
        setenv("HOME", (dir + "/home").c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (dir + "/run").c_str(), 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string config = dir + "/pa.pa", log = "--log-target=file:" + dir + "/pa.log";
        execlp("pulseaudio", "pulseaudio", "--daemonize=no", "--system=false",
               "--exit-idle-time=-1", "-n", "-F", config.c_str(), log.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = child;
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(dir + "/native")) return;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    why_not_ = "the sound server did not start: " + read_file(dir + "/pa.log");
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

sound_server::~sound_server() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::vector<std::pair<std::string, std::string>> sound_server::env() const {
    const std::string& dir = folder_.path();
    return {{"PULSE_SERVER", "unix:" + dir + "/native"},
            {"PULSE_RUNTIME_PATH", dir + "/run"},
            {"HOME", dir + "/home"}};
}
