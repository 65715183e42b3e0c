// Live capture against a private sound server: a null sink fed a tone, captured from its
// monitor. The server has its own runtime folder and socket and is stopped at the end.
#include "board/board.h"
#include "board_support.h"
#include "program_run.h"
#include "run_folder.h"
#include "pc/bus.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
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
    while (at <= dirs.size()) {
        size_t colon = dirs.find(':', at);
        std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    return false;
}

// Starts a program in a process group of its own, so that it and its children end together.
pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e) env_text.push_back(*e);
    std::vector<char*> env, argv;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), env.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    return pid;
}

void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

class Capture : public testing::Test {
protected:
    scratch_folder scratch;
    const std::string folder = scratch.path();
    pid_t server = -1, player = -1;
    std::vector<std::string> env;

    void SetUp() override {
        if (!on_path("pulseaudio") || !on_path("pacat")) GTEST_SKIP() << "pulseaudio is not installed";
        fs::create_directories(folder + "/home");
        fs::create_directories(folder + "/run");
        write_file(folder + "/pa.pa",
                   "load-module module-native-protocol-unix auth-anonymous=1 socket=" + folder +
                       "/native\n"
                       "load-module module-null-sink sink_name=vsink rate=44100 channels=2\n"
                       "set-default-sink vsink\n"
                       "set-default-source vsink.monitor\n");
        env = {"HOME=" + folder + "/home", "PULSE_RUNTIME_PATH=" + folder + "/run",
               "PULSE_SERVER=unix:" + folder + "/native", "PULSE_LATENCY_MSEC=20"};
        server = spawn({"pulseaudio", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                        "-n", "-F", folder + "/pa.pa", "--log-target=file:" + folder + "/pa.log"},
                       env);
        ASSERT_GT(server, 0);
        bool up = false;
        for (int i = 0; i < 500 && !up; ++i) {
            up = fs::exists(folder + "/native");
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(up) << read_file(folder + "/pa.log");
        // Ten seconds of a 1000 Hz tone at half scale, 16-bit stereo, played in real time.
        std::ofstream raw(folder + "/tone.raw", std::ios::binary);
        for (int i = 0; i < 441000; ++i) {
            int16_t s = int16_t(16384 * std::sin(2 * M_PI * 1000.0 * i / 44100));
            raw.write(reinterpret_cast<const char*>(&s), 2);
            raw.write(reinterpret_cast<const char*>(&s), 2);
        }
        raw.close();
        player = spawn({"pacat", "-p", "-d", "vsink", "--format=s16le", "--rate=44100",
                        "--channels=2", "--raw", folder + "/tone.raw"},
                       env);
        ASSERT_GT(player, 0);
        setenv("PULSE_SERVER", ("unix:" + folder + "/native").c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (folder + "/run").c_str(), 1);
        setenv("HOME", (folder + "/home").c_str(), 1);
    }

    void TearDown() override {
        board_power_off();
        stop(player);
        stop(server);
    }

    // Takes spectra until one peaks at the tone's line, for at most a few seconds.
    bool tone_found() {
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
            inp(test_port + 6);
            if (!poll_ready(3000)) return false;
            if (peak_line() == 102 && result_word(102) > 16384 * 0.5 * 0.8) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};
} // namespace

TEST_F(Capture, ASinksMonitorCarriesItsToneToTheBoard) {
    power("capture:vsink.monitor", "fast");
    put_image(read_image(generated_image("fft512.hex")));
    program_timer(1250);
    EXPECT_TRUE(tone_found());
    // The default source (the monitor here), in realtime pace.
    power("capture", "realtime");
    put_image(read_image(generated_image("fft512.hex")));
    program_timer(1250);
    EXPECT_TRUE(tone_found());
}

TEST_F(Capture, AStalledServerDelaysTheBlockBoundedly) {
    power("capture:vsink.monitor", "realtime");
    put_image(read_image(generated_image("fft512.hex")));
    program_timer(1250);
    ASSERT_TRUE(tone_found());
    kill(server, SIGSTOP); // the server delivers nothing more
    auto start = std::chrono::steady_clock::now();
    inp(test_port + 6);
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        ready = inp(test_port) == 0x58;
    kill(server, SIGCONT);
    EXPECT_TRUE(ready); // after a second's grace for late samples, with what came
}
