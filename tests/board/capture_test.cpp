// Live capture against a private sound server (PulseAudio, and PipeWire through its PulseAudio
// service): a null sink fed a tone, captured from its monitor.
#include "board/board.h"
#include "board_support.h"
#include "host/input/live_resampler.h"
#include "host/input/live_stream.h"
#include "pc/bus.h"
#include "program_run.h"
#include "run_folder.h"
#include "sound_server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {
using clock_type = std::chrono::steady_clock;

class Capture : public testing::TestWithParam<server_kind> {
protected:
    sound_server server;

    void SetUp() override {
        server.kind = GetParam();
        std::string why = server.unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override { board_power_off(); }

    void start(int rate = 48000, int channels = 1) {
        ASSERT_TRUE(server.start(rate, channels)) << server.log();
        ASSERT_TRUE(server.play_tone(1000, 30));
    }

    // Takes spectra until one peaks at the line, for at most a few seconds; every block
    // comes within the board's bounded wait.
    // A bound for a hang, not a pace: a busy two-core host may take seconds to start a
    // server's first stream.
    bool tone_found(int line, double seconds = 15) {
        auto start = clock_type::now();
        while (clock_type::now() - start < std::chrono::duration<double>(seconds)) {
            inp(test_port + 6);
            if (!poll_ready(3000)) return false;
            if (peak_line() == line && result_word(line) > 16384 * 0.5 * 0.6) return true;
        }
        return false;
    }
};
} // namespace

TEST_P(Capture, ASinksMonitorCarriesItsToneToTheBoardAtEveryPace) {
    start();
    struct {
        const char* input;
        const char* pace;
        uint16_t divisor;
        int line; // of 1000 Hz
    } cases[] = {
        {"capture:vsink.monitor", "fast", 1250, 102},   // 5000 Hz
        {"capture:vsink.monitor", "realtime", 1250, 102},
        {"capture:vsink.monitor", "realtime", 156, 13}, // 40064 Hz
        {"capture", "realtime", 625, 51},              // the default source, 10000 Hz
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.pace + " divisor " + std::to_string(c.divisor));
        power(c.input, c.pace);
        put_image(read_image(generated_image("fft512.hex")));
        program_timer(c.divisor);
        EXPECT_TRUE(tone_found(c.line));
    }
}

TEST_P(Capture, ASourceOfAnotherRateAndChannelCountIsHeardAsOne) {
    start(96000, 6);
    power("capture:vsink.monitor", "realtime");
    put_image(read_image(generated_image("fft512.hex")));
    program_timer(1250);
    EXPECT_TRUE(tone_found(102));
}

TEST_P(Capture, AServerThatDiesAndComesBackIsSaidOnceEachWay) {
    start();
    power("capture:vsink.monitor", "realtime");
    put_image(read_image(generated_image("fft512.hex")));
    program_timer(1250);
    ASSERT_TRUE(tone_found(102));
    testing::internal::CaptureStderr();
    server.stop(true);
    // The run goes on: blocks keep coming, silent, while the server is away.
    auto away = clock_type::now();
    bool blocks = true;
    while (blocks && clock_type::now() - away < std::chrono::milliseconds(1500)) {
        inp(test_port + 6);
        blocks = poll_ready(3000);
    }
    bool back = server.start() && server.play_tone(1000, 30);
    bool resumed = back && tone_found(102, 10);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(blocks);
    ASSERT_TRUE(back) << server.log();
    EXPECT_TRUE(resumed);
    EXPECT_EQ(count_of(said, "capture from source 'vsink.monitor' is lost"), 1) << said;
    EXPECT_EQ(count_of(said, "capture from source 'vsink.monitor' is back"), 1) << said;
}

TEST_P(Capture, AStalledServerDelaysTheBlockBoundedly) {
    start();
    power("capture:vsink.monitor", "realtime");
    put_image(read_image(generated_image("fft512.hex")));
    program_timer(1250);
    ASSERT_TRUE(tone_found(102));
    for (pid_t p : server.processes) kill(-p, SIGSTOP); // the server delivers nothing more
    auto start = clock_type::now();
    inp(test_port + 6);
    bool ready = false;
    while (!ready && clock_type::now() - start < std::chrono::seconds(10))
        ready = inp(test_port) == 0x58;
    for (pid_t p : server.processes) kill(-p, SIGCONT);
    EXPECT_TRUE(ready); // after a second's grace for late samples, with what came
}

// A source that delivers in bursts (PulseAudio's sine source hands over two seconds at a
// time) is analysed: never said lost, the tone on the board throughout.
// PulseAudio's sine source delivers in bursts; PipeWire has no such source, so this runs on
// PulseAudio alone.
class BurstyCapture : public Capture {};

TEST_P(BurstyCapture, ASourceThatDeliversInBurstsIsAnalysed) {
    ASSERT_TRUE(server.start()) << server.log();
    std::string load = "timeout 5 pactl load-module module-sine-source source_name=bursts "
                       "frequency=1000 rate=48000 >/dev/null 2>&1";
    ASSERT_EQ(std::system(load.c_str()), 0) << "the sine source would not load";
    testing::internal::CaptureStderr();
    power("capture:bursts", "realtime");
    put_image(read_image(generated_image("fft512.hex")));
    program_timer(1250);
    bool found = tone_found(102);
    // Through three bursts: every spectrum shows the tone.
    int spectra = 0, with_tone = 0;
    auto start = clock_type::now();
    while (found && clock_type::now() - start < std::chrono::seconds(6)) {
        inp(test_port + 6);
        if (!poll_ready(3000)) break;
        ++spectra;
        with_tone += peak_line() == 102 && result_word(102) > 16384 * 0.5 * 0.6;
    }
    board_power_off();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(found) << said;
    EXPECT_GT(spectra, 50);
    EXPECT_EQ(with_tone, spectra);
    EXPECT_EQ(count_of(said, "is lost"), 0) << said;
}

// The delay from a frame's arrival to its place in a board block: the resampler holds no
// sample back beyond its board sample period (docs/live-sound.md); the spread of the server's
// arrivals depends on the host's load and is measured, not asserted (bench/input/live_delay,
// make measure).
TEST_P(Capture, TheDelayFromArrivalToBlockIsBounded) {
    start();
    struct {
        uint16_t divisor;
        double rate;
        double seconds; // of blocks taken
    } cases[] = {{156, 6250000.0 / 156, 3}, {1250, 5000, 3}, {39062, 6250000.0 / 39062, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz");
        power("capture:vsink.monitor", "realtime");
        put_image(read_image(generated_image("fft512.hex")));
        program_timer(c.divisor);
        auto begun = clock_type::now();
        bool blocks = true;
        while (blocks && clock_type::now() - begun < std::chrono::duration<double>(c.seconds)) {
            inp(test_port + 6);
            blocks = poll_ready(3000);
        }
        live_delay d = live_delay_now();
        board_power_off();
        EXPECT_TRUE(blocks);
        ASSERT_NEAR(d.rate, c.rate, 0.01);
        double arrival_ms = double(d.largest_ns - d.lookahead_ns) / 1e6;
        EXPECT_GT(arrival_ms, 0.0);
        EXPECT_LE(double(d.lookahead_ns) / 1e9, 1.0 / c.rate);
        // What the program adds, the look ahead and the filter's content delay in the middle
        // of the band, stays within the goal's 8 board sample periods; the 20 ms beside them
        // are the device's.
        EXPECT_LE(double(d.lookahead_ns) / 1e9 + live_resampler_group_delay(0.5) / c.rate,
                  8.0 / c.rate);
    }
}

// vornal as a user runs it: a display run during which the server goes away ends with one
// line that counts the blocks lost, and standard output keeps its form.
TEST_P(Capture, ADisplayRunSaysHowManyLiveBlocksItLost) {
    start();
    scratch_folder scratch;
    prepare_run_folder(scratch.path(), "vornal");
    program_run how;
    how.program = built_program("vornal");
    how.input = "5000\n0\n1\n\n";
    how.env = {{"DSPBOARD_PACE", "realtime"}, {"DSPBOARD_INPUT", "capture:vsink.monitor"},
               {"PC_KEYS", "x@40"}};
    how.timeout_seconds = 60;
    // The server goes once vornal records from it and has begun its display run.
    bool recording = false;
    std::thread crash([&] {
        recording = server.wait_for_recording(30);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.stop(true);
    });
    program_result run = run_built_program(scratch.path(), how);
    crash.join();
    ASSERT_TRUE(recording);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("execution rate was"), std::string::npos) << run.out;
    EXPECT_EQ(count_of(run.err, "is lost"), 1) << run.err;
    EXPECT_EQ(count_of(run.err, "live input in this run:"), 1) << run.err;
    EXPECT_NE(run.err.find("blocks lost"), std::string::npos) << run.err;
}

// vornal itself stopped (SIGSTOP) during a display run on capture input, then continued: the
// source is not lost, only the program was away, and how long is said once.
TEST_P(Capture, AStoppedProgramIsNoLostSource) {
    start();
    scratch_folder scratch;
    prepare_run_folder(scratch.path(), "vornal");
    program_run how;
    how.program = built_program("vornal");
    how.input = "5000\n0\n1\n\n";
    how.env = {{"DSPBOARD_PACE", "realtime"}, {"DSPBOARD_INPUT", "capture:vsink.monitor"},
               {"PC_KEYS", "x@60"}};
    how.timeout_seconds = 60;
    bool stopped = false;
    std::thread stop([&] {
        if (!server.wait_for_recording(30)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        pid_t pid = running_child(how.program);
        if (!pid) return;
        kill(pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        kill(pid, SIGCONT);
        stopped = true;
    });
    program_result run = run_built_program(scratch.path(), how);
    stop.join();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count_of(run.err, "is lost"), 0) << run.err;
    EXPECT_EQ(count_of(run.err, "goes on: the program was stopped for 2."), 1) << run.err;
}

// A source that is not there, and a server that is not running: the message names the
// source, and the program ends at once rather than waiting.
TEST_P(Capture, AMissingSourceOrServerIsNamed) {
    start();
    scratch_folder scratch;
    prepare_run_folder(scratch.path(), "vornal");
    struct {
        const char* input;
        bool server_running;
        const char* said;
    } cases[] = {
        {"capture:no.such.source", true, "source 'no.such.source'"},
        {"capture:vsink.monitor", false, "source 'vsink.monitor'"},
        {"capture", false, "the sound server's default source"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        if (!c.server_running) server.stop();
        program_run how;
        how.program = built_program("vornal");
        how.input = "5000\n0\n1\n\n";
        how.env = {{"DSPBOARD_PACE", "realtime"}, {"DSPBOARD_INPUT", c.input}, {"PC_KEYS", "x@5"}};
        how.timeout_seconds = 30;
        program_result run = run_built_program(scratch.path(), how);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, Capture,
                         testing::Values(server_kind::pulseaudio, server_kind::pipewire),
                         [](const testing::TestParamInfo<server_kind>& p) {
                             return std::string(server_name(p.param));
                         });
INSTANTIATE_TEST_SUITE_P(Servers, BurstyCapture, testing::Values(server_kind::pulseaudio),
                         [](const testing::TestParamInfo<server_kind>& p) {
                             return std::string(server_name(p.param));
                         });
