// The cost of a keyboard test (each pass of vornal's live loop and of avgspec's loop makes
// one) and of a poll point when the window has nothing new to show.
#include "pc/bios.h"
#include "pc/keyboard.h"
#include "host/start/entry/machine_start.h"
#include "host/console/keys.h"
#include "host/terminal_modes/terminal.h"
#include "machine.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
void stdin_from(int fd) {
    dup2(fd, 0);
    close(fd);
}

// The key script alone: a key far in the future, so every test finds nothing.
void BM_key_test_script(benchmark::State& state) {
    stdin_from(open("/dev/null", O_RDONLY));
    setenv("PC_KEYS", "x@4294967295", 1);
    keys_setup();
    for (auto _ : state) benchmark::DoNotOptimize(key_waiting());
    terminal_restore();
}
BENCHMARK(BM_key_test_script);

// Standard input a terminal (the controlling terminal of a child of its own): each test
// puts the terminal in key modes and back.
void BM_key_test_terminal(benchmark::State& state) {
    constexpr int tests = 200000;
    int master, slave, result[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(result) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (auto _ : state) {
        pid_t child = fork();
        if (child == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            stdin_from(slave);
            setenv("PC_KEYS", "x@4294967295", 1);
            keys_setup();
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < tests; ++i) benchmark::DoNotOptimize(key_waiting());
            double ns = std::chrono::duration<double, std::nano>(
                            std::chrono::steady_clock::now() - start).count() / tests;
            (void)!write(result[1], &ns, sizeof ns);
            _exit(0);
        }
        double ns = 0;
        (void)!read(result[0], &ns, sizeof ns);
        waitpid(child, nullptr, 0);
        state.counters["ns_per_test"] = ns;
    }
    close(master);
    close(slave);
}
BENCHMARK(BM_key_test_terminal)->Iterations(1);

// A poll point with a window shown and the screen unchanged (SDL's offscreen driver).
void BM_poll_point_window_idle(benchmark::State& state) {
    static bool started = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("PC_DISPLAY", "window", 1);
        machine_start("bench_input");
        bios_set_video_mode(0x10);
        return true;
    }();
    benchmark::DoNotOptimize(started);
    for (int i = 0; i < 10; ++i) machine_poll();
    for (auto _ : state) machine_poll();
}
BENCHMARK(BM_poll_point_window_idle);
} // namespace
