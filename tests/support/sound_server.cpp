/*
 * Runs a private PulseAudio or PipeWire server as child processes and feeds it a test tone. start
 * points this process's environment at the private folder before it spawns anything, so the
 * server, pactl and pacat all inherit the same socket address. It then polls with pactl until the
 * server answers. Each child leads its own process group, which is how end can take down whatever
 * that child started. rate and channels, set by start, also shape the samples play_tone writes, so
 * start must come first.
 */
#include "sound_server.h"

#include "run_folder.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
extern char** environ;

namespace {
bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    // For "/usr/bin:/bin" the first colon is at 8, so the second folder starts at 9; finding no
    // further colon ends the search.
    while (at <= dirs.size()) {
        size_t colon = dirs.find(':', at);
        std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    return false;
}

// Starts a program with this process's environment, its output into log, in a process
// group of its own, so that it and its children end together.
pid_t spawn(std::vector<std::string> args, const std::string& log) {
    std::vector<char*> argv;
    // args is taken by value, so data() gives writable strings that live until the spawn is over.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // Appending lets several processes share one log without overwriting each other, and a restart
    // keeps the earlier text.
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered as the child's own pid; the kill(-pid) calls in end rely
    // on it.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// Asks the group to end, waits up to 3 s (300 times 10 ms) for its leader, then forces it. pid
// becomes -1 in each case, so a second call does nothing and cannot hit a reused number.
void end(pid_t& pid, bool hard) {
    if (pid <= 0) return;
    kill(-pid, hard ? SIGKILL : SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL); // anything it left in its group
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// A command to its end, bounded; true when it succeeded.
bool run(std::vector<std::string> args, const std::string& log) {
    pid_t pid = spawn(std::move(args), log);
    if (pid <= 0) return false;
    // At most 500 waits of 10 ms, about 5 s; a command still running then is killed and counts as
    // failed.
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    end(pid, true);
    return false;
}
} // namespace

const char* server_name(server_kind kind) {
    return kind == server_kind::pulseaudio ? "PulseAudio" : "PipeWire";
}

// The body runs before the members are destroyed, so the processes have ended before scratch
// removes the folder they write in.
sound_server::~sound_server() { stop(true); }

std::string sound_server::unavailable() const {
    std::vector<const char*> needed = {"pactl", "pacat"};
    if (kind == server_kind::pulseaudio) needed.push_back("pulseaudio");
    else needed.insert(needed.end(), {"pipewire", "wireplumber", "pipewire-pulse"});
    for (const char* p : needed)
        if (!on_path(p)) return std::string(p) + " is not installed";
    return "";
}

bool sound_server::start(int sink_rate, int sink_channels) {
    rate = sink_rate;
    channels = sink_channels;
    // Only the first start makes the folders; a later one finds the same home, socket path and
    // logs.
    if (folder.empty()) {
        folder = scratch.path();
        fs::create_directories(folder + "/home");
        fs::create_directories(folder + "/run");
        fs::permissions(folder + "/run", fs::perms::owner_all);
    }
    std::string home = folder + "/home", run_dir = folder + "/run";
    std::string socket = kind == server_kind::pulseaudio ? folder + "/native" : run_dir + "/pulse/native";
    setenv("HOME", home.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (kind == server_kind::pulseaudio ? run_dir : run_dir + "/pulse").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
    // Keeps the server and its clients off the session bus of whoever runs the tests.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // One text for both servers: PulseAudio reads it as part of a script line, while for PipeWire
    // it is cut into words below.
    std::string sink = "sink_name=vsink format=s16le rate=" + std::to_string(rate) +
                       " channels=" + std::to_string(channels) +
                       (channels == 1 ? " channel_map=mono" : "");
    std::string log_file = folder + "/server.log";
    if (kind == server_kind::pulseaudio) {
        write_file(folder + "/pa.pa", "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                                          socket + "\nload-module module-null-sink " + sink +
                                          "\nset-default-sink vsink\nset-default-source vsink.monitor\n");
        processes.push_back(spawn({"pulseaudio", "--daemonize=no", "--system=false",
                                   "--exit-idle-time=-1", "--use-pid-file=no", "-n", "-F",
                                   folder + "/pa.pa", "--log-target=file:" + folder + "/pa.log"},
                                  log_file));
    } else {
        // No D-Bus, and 2 ms quanta (by default PipeWire delivers in bursts of 256 frames).
        fs::create_directories(home + "/.config/wireplumber/main.lua.d");
        fs::create_directories(home + "/.config/pipewire/pipewire.conf.d");
        fs::create_directories(home + "/.config/pipewire/pipewire-pulse.conf.d");
        write_file(home + "/.config/wireplumber/main.lua.d/51-no-dbus.lua",
                   "alsa_monitor.properties[\"alsa.reserve\"] = false\n"
                   "default_access.properties[\"enable-flatpak-portal\"] = false\n");
        write_file(home + "/.config/pipewire/pipewire.conf.d/10-2ms.conf",
                   "context.properties = { clock.power-of-two-quantum = false }\n");
        write_file(home + "/.config/pipewire/pipewire-pulse.conf.d/10-2ms.conf",
                   "pulse.properties = { pulse.min.frag = 96/48000 pulse.min.req = 96/48000 "
                   "pulse.min.quantum = 96/48000 }\n");
        // Started without waiting for one another; whether they work together shows only when
        // pactl gets an answer.
        for (const char* p : {"pipewire", "wireplumber", "pipewire-pulse"})
            processes.push_back(spawn({p}, log_file));
    }
    bool up = false;
    // A server not yet listening makes pactl fail, which only means another try, up to 100 with 50
    // ms between them.
    for (int i = 0; i < 100 && !up; ++i) {
        up = run({"pactl", "info"}, folder + "/pactl.log");
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // PipeWire is given no script that makes the sink, so it is loaded through pactl, which works
    // only once the server answers.
    if (up && kind == server_kind::pipewire) {
        std::vector<std::string> load = {"pactl", "load-module", "module-null-sink"};
        // Each word becomes an argument of its own: with one channel there are five, from
        // sink_name=vsink to channel_map=mono. At the last word next is the text's size, so at
        // moves past it and the loop ends.
        for (size_t at = 0, next; at < sink.size(); at = next + 1) {
            next = sink.find(' ', at);
            if (next == std::string::npos) next = sink.size();
            load.push_back(sink.substr(at, next - at));
        }
        up = run(load, folder + "/pactl.log") &&
             run({"pactl", "set-default-source", "vsink.monitor"}, folder + "/pactl.log");
    }
    return up;
}

bool sound_server::play_tone(double freq, int seconds) {
    // One player at a time: a tone still sounding is cut off, and its file can then be rewritten.
    end(player, true);
    std::string path = folder + "/tone.raw";
    std::ofstream raw(path, std::ios::binary);
    for (int64_t i = 0; i < int64_t(seconds) * rate; ++i) {
        // Half of full scale, 16384. For 1000 Hz at 48000 the period is 48 samples, so sample 12
        // is the peak and sample 36 the trough. Every channel gets the same value.
        int16_t s = int16_t(16384 * std::sin(2 * M_PI * freq * double(i) / rate));
        for (int c = 0; c < channels; ++c) raw.write(reinterpret_cast<const char*>(&s), 2);
    }
    // Writes out what is still buffered, so that pacat finds the whole tone in the file.
    raw.close();
    // 20 ms of latency: without it a null sink delivers its monitor in bursts.
    player = spawn({"pacat", "-p", "-d", "vsink", "--latency-msec=20", "--format=s16le",
                    "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels),
                    "--raw", path},
                   folder + "/player.log");
    return player > 0;
}

void sound_server::stop_tone() { end(player, true); }

void sound_server::stop(bool hard) {
    end(player, true);
    // Ended in reverse order of starting, so with PipeWire its PulseAudio service goes first and
    // pipewire itself last.
    for (auto it = processes.rbegin(); it != processes.rend(); ++it) end(*it, hard);
    processes.clear();
}

// pa.log is written by PulseAudio alone; for PipeWire that part is empty.
std::string sound_server::log() const {
    return read_file(folder + "/server.log") + read_file(folder + "/pa.log");
}

bool sound_server::wait_for_recording(int seconds) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < give_up) {
        // pactl prints one line per recording stream, so any line means that a program is
        // recording. A failed or timed-out pactl prints none and is asked again; timeout keeps a
        // hung server from blocking the loop for good.
        FILE* list = popen("timeout 5 pactl list short source-outputs 2>/dev/null", "r");
        int lines = 0;
        if (list) {
            for (int c; (c = std::fgetc(list)) != EOF;)
                if (c == '\n') ++lines;
            pclose(list);
        }
        if (lines > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
