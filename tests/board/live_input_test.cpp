// Live input without a sound server: raw samples from a FIFO that sox feeds, and ALSA capture
// through an ALSA configuration in the test's own HOME (a file plugin reading a FIFO, or the
// PulseAudio plugin for a device that goes away and comes back). No kernel module, no card.
#include "board/board.h"
#include "board_support.h"
#include "pc/bus.h"
#include "png_read.h"
#include "program_run.h"
#include "run_folder.h"
#include "sound_server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <cstdlib>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
using clock_type = std::chrono::steady_clock;

bool on_path(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A shell command in the background, in a process group of its own, ended with it.
struct feeder {
    pid_t pid = -1;
    explicit feeder(const std::string& command) {
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawn(&pid, "/bin/sh", nullptr, &attr, const_cast<char**>(argv), environ) != 0)
            pid = -1;
        posix_spawnattr_destroy(&attr);
    }
    ~feeder() {
        if (pid <= 0) return;
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// sox's options for a raw format.
std::string sox_encoding(const std::string& format) {
    if (format == "s32le") return "-b 32 -e signed-integer";
    if (format == "f32le") return "-b 32 -e floating-point";
    if (format == "u8") return "-b 8 -e unsigned-integer";
    return "-b 16 -e signed-integer";
}

std::string tone_command(int rate, int channels, const std::string& format, double seconds) {
    return "sox -q -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " +
           sox_encoding(format) + " -t raw - synth " + std::to_string(seconds) +
           " sine 1000 gain -6";
}

class LiveInput : public testing::Test {
protected:
    scratch_folder scratch;
    std::string fifo = scratch / "fifo";

    void SetUp() override {
        for (const char* p : {"sox", "pv"})
            if (!on_path(p)) GTEST_SKIP() << p << " is not installed";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    void TearDown() override { board_power_off(); }

    void start_board(const std::string& input, uint16_t divisor = 1250) {
        power(input.c_str(), "realtime");
        put_image(read_image(generated_image("fft512.hex")));
        program_timer(divisor);
    }
    // Takes spectra until one peaks at the line at about half scale; every block comes
    // within the board's bounded wait. A bound for a hang, not a pace.
    bool tone_found(int line, double seconds = 10) {
        auto start = clock_type::now();
        while (clock_type::now() - start < std::chrono::duration<double>(seconds)) {
            inp(test_port + 6);
            if (!poll_ready(3000)) return false;
            if (peak_line() == line && result_word(line) > 16384 * 0.5 * 0.6) return true;
        }
        return false;
    }
    // Takes blocks for a while: true when every one came within the board's bounded wait.
    bool blocks_keep_coming(double seconds) {
        auto start = clock_type::now();
        while (clock_type::now() - start < std::chrono::duration<double>(seconds)) {
            inp(test_port + 6);
            if (!poll_ready(3000)) return false;
        }
        return true;
    }
    // An ALSA configuration in a HOME of the test's own.
    void alsa_home(const std::string& asoundrc) {
        std::string home = scratch / "home";
        mkdir(home.c_str(), 0700);
        write_file(home + "/.asoundrc", asoundrc);
        setenv("HOME", home.c_str(), 1);
    }
    // A private PulseAudio playing a 1000 Hz tone for a minute, and the ALSA device viapulse
    // through its plugin, in the server's own HOME (which the program is given); why not, when
    // it cannot be had here.
    std::string start_server_through_alsa(sound_server& server) {
        std::string why = server.unavailable();
        if (!why.empty()) return why;
        if (system("test -e /usr/lib/$(gcc -print-multiarch)/alsa-lib/libasound_module_pcm_pulse.so") != 0)
            return "ALSA's PulseAudio plugin (libasound2-plugins) is not installed";
        EXPECT_TRUE(server.start()) << server.log();
        EXPECT_TRUE(server.play_tone(1000, 60));
        if (HasFailure()) return "";
        write_file(std::string(std::getenv("HOME")) + "/.asoundrc", "pcm.viapulse {\n type pulse\n}\n");
        prepare_run_folder(scratch.path(), "vornal");
        return "";
    }
    std::string file_pcm(const std::string& name) {
        return "pcm." + name + " {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n infile \"" +
               fifo + "\"\n format \"raw\"\n hint.description \"a FIFO fed tone\"\n}\n";
    }
};
} // namespace

// Each format and channel count, the writer pausing for 2 s in the middle: the tone before and
// after, the blocks keeping their pace meanwhile, and the pause said once, as no fault.
TEST_F(LiveInput, RawSamplesFromAFifoInEachFormatOutlastTheWritersPause) {
    struct {
        const char* format; // empty: the default, s16le
        int channels;
        int rate;
    } cases[] = {{"", 1, 48000}, {"s32le", 2, 44100}, {"f32le", 2, 48000}, {"u8", 2, 32000}};
    for (const auto& c : cases) {
        std::string format = *c.format ? c.format : "s16le";
        SCOPED_TRACE(format + ", " + std::to_string(c.channels) + " channels");
        // sox writes as fast as the FIFO takes it: the reader sets the pace. (The FIFO holds
        // 64 KiB, a second here, so that much of the pause is bridged.)
        feeder writer("{ " + tone_command(c.rate, c.channels, format, 3) + "; sleep 2; " +
                      tone_command(c.rate, c.channels, format, 30) + "; } > " + fifo);
        std::string input = "raw:" + fifo + ":" + std::to_string(c.rate) + ":" +
                            std::to_string(c.channels) + (*c.format ? ":" + format : "");
        testing::internal::CaptureStderr();
        start_board(input);
        bool before = tone_found(102, 3);
        bool paced = blocks_keep_coming(3.5); // over the pause
        bool after = tone_found(102, 6);
        board_power_off();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(before);
        EXPECT_TRUE(paced);
        EXPECT_TRUE(after);
        EXPECT_EQ(count_of(said, "waits for its writer"), 1) << said;
        EXPECT_EQ(count_of(said, "has samples again"), 1) << said;
        EXPECT_EQ(count_of(said, "is lost"), 0) << said;
        EXPECT_EQ(count_of(said, "blocks lost"), 0) << said;
    }
}

// Settings that cannot work are refused at the start, by name, with nothing on standard output.
TEST_F(LiveInput, ABadRawSettingIsRefusedAndSaysWhy) {
    prepare_run_folder(scratch.path(), "vornal");
    write_file(scratch / "plain.raw", std::string(4096, '\0'));
    struct {
        std::string input;
        const char* said;
    } cases[] = {
        {"raw:-:48000", "cannot be standard input"},
        {"raw:" + fifo, "names no sample rate"},
        {"raw:" + fifo + ":0", "the sample rate '0' is not 1 to 768000 Hz"},
        {"raw:" + fifo + ":48000:0:s16le", "the channel count '0' is not 1 to 64"},
        {"raw:" + fifo + ":48000:0", "the channel count '0' is not 1 to 64"},
        {"raw:" + fifo + ":48000:300", "the channel count '300' is not 1 to 64"},
        {"raw:" + fifo + ":48000:1:s24le", "the format 's24le' is not one of"},
        {"raw:" + fifo + ":48000:2:F32LE", "the format 'F32LE' is not one of"},
        {"raw:" + fifo + ":48000:1:s16le:x", "'x' after the format is one field too many"},
        {"raw::48000", "names no path"},
        {"raw:" + scratch / "plain.raw" + ":48000", "is a regular file"},
        {"raw:" + scratch / "missing" + ":48000", "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        program_run how;
        how.program = built_program("vornal");
        how.input = "5000\n0\n1\n\n";
        how.env = {{"DSPBOARD_PACE", "realtime"}, {"DSPBOARD_INPUT", c.input}, {"PC_KEYS", "x@5"}};
        how.timeout_seconds = 30;
        program_result run = run_built_program(scratch.path(), how);
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The column of the tallest bar on a 640 x 350 snapshot of the bar graph (bars are green or
// yellow: green is on), and its height.
std::pair<int, int> tallest_bar(const std::string& path) {
    png_picture p;
    if (!read_png(path, p) || p.width != 640 || p.height != 350) return {-1, 0};
    std::vector<int> height(640, 0);
    for (int x = 65; x < 576; ++x)
        while (height[x] < 256 && (p.at(x, 299 - height[x]) >> 8 & 0xFF) > 0x80) ++height[x];
    // A tone between two lines tops out on both: the middle of the tallest.
    int top = *std::max_element(height.begin(), height.end()), first = -1, last = -1;
    for (int x = 0; x < 640; ++x)
        if (height[x] == top) {
            if (first < 0) first = x;
            last = x;
        }
    return {(first + last) / 2, top};
}

// vornal on live input as a user runs it: the display at the rate answered until the key
// script ends it (it tests for a key once a block), its screen kept as a picture.
program_run vornal_on(const std::string& input, const std::string& rate, const std::string& folder,
                      const char* keys) {
    program_run how;
    how.program = built_program("vornal");
    how.input = rate + "\n\n\n\n";
    how.env = {{"DSPBOARD_PACE", "realtime"}, {"DSPBOARD_INPUT", input},
               {"PC_KEYS", keys}, {"PC_SNAPSHOTS", folder + "/snapshots"}};
    how.timeout_seconds = 60;
    return how;
}

// ALSA capture with no sound server at all: a file plugin that reads a FIFO fed at its byte
// rate, at 5000 and 40000 Hz, the tone on the screen and the pace held; plain capture with no
// server to answer falls back to ALSA's default device (here the same plugin) and says so;
// the device is among --list-inputs'.
TEST_F(LiveInput, AlsaCapturesWithoutAServerAndPlainCaptureFallsBackToIt) {
    if (!on_path("arecord")) GTEST_SKIP() << "alsa-utils is not installed";
    // The plugin takes whatever is asked of it: mono S16_LE at 48000 Hz, as the stream asks.
    alsa_home(file_pcm("testtone") + "pcm.!default testtone\n");
    prepare_run_folder(scratch.path(), "vornal");
    program_run list{built_program("vornal")};
    list.args = {"--list-inputs"};
    list.env = {{"HOME", scratch / "home"}, {"PULSE_SERVER", "unix:" + scratch / "no-server"}};
    program_result listed = run_built_program(scratch.path(), list);
    EXPECT_NE(listed.out.find("(capture:alsa:DEVICE):\n"), std::string::npos) << listed.out;
    size_t line = listed.out.find("\n  testtone ");
    EXPECT_NE(line, std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("a FIFO fed tone\n", line), listed.out.find('\n', line + 1) - 15)
        << listed.out;
    struct {
        const char* input;
        const char* rate;
        const char* keys; // about four seconds of blocks
        int column;       // of 1000 Hz: 64 + 2 x its line
    } cases[] = {{"capture:alsa:testtone", "5000", "x@40", 64 + 2 * 102},
                 {"capture:alsa:testtone", "40000", "x@300", 64 + 2 * 13},
                 {"capture", "5000", "x@40", 64 + 2 * 102}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " at " + c.rate + " Hz");
        std::filesystem::remove_all(scratch / "snapshots");
        // A writer for each run: one whose reader has closed the FIFO has ended.
        feeder writer(tone_command(48000, 1, "s16le", 30) + " | pv -q -L 96000 > " + fifo);
        program_run how = vornal_on(c.input, c.rate, scratch.path(), c.keys);
        how.env.push_back({"HOME", scratch / "home"});
        how.env.push_back({"PULSE_SERVER", "unix:" + scratch / "no-server"});
        program_result run = run_built_program(scratch.path(), how);
        EXPECT_EQ(run.status, 0) << describe(run);
        auto [column, height] = tallest_bar(scratch / "snapshots/screen-001.png");
        EXPECT_NEAR(column, c.column, 3) << run.err;
        EXPECT_GT(height, 100);
        // pv's bursts may make a block or two late while the stream learns them; none is lost.
        EXPECT_EQ(run.err.find("lost"), std::string::npos) << run.err;
        EXPECT_EQ(count_of(run.err, "capturing from ALSA's default device"),
                  std::string(c.input) == "capture" ? 1 : 0)
            << run.err;
    }
}

// A device that goes away and comes back (ALSA's PulseAudio plugin, its server ended and
// started again): the run goes on, said once each way, and the tone is on the screen again.
TEST_F(LiveInput, AnAlsaDeviceThatGoesAndComesBackIsSaidOnceEachWay) {
    sound_server server;
    std::string why = start_server_through_alsa(server);
    if (HasFailure()) return;
    if (!why.empty()) GTEST_SKIP() << why;
    program_run how = vornal_on("capture:alsa:viapulse", "5000", scratch.path(), "x@90");
    bool recording = false, back = false;
    std::thread crash([&] {
        recording = server.wait_for_recording(30);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.stop(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        back = server.start() && server.play_tone(1000, 60);
    });
    program_result run = run_built_program(scratch.path(), how);
    crash.join();
    ASSERT_TRUE(recording);
    ASSERT_TRUE(back) << server.log();
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(count_of(run.err, "capture from ALSA device 'viapulse' is lost"), 1) << run.err;
    EXPECT_EQ(count_of(run.err, "capture from ALSA device 'viapulse' is back"), 1) << run.err;
    EXPECT_NEAR(tallest_bar(scratch / "snapshots/screen-001.png").first, 64 + 2 * 102, 3) << run.err;
}

namespace {
// A process's user and system time in clock ticks, or -1 when it is gone.
long cpu_ticks(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() < 13) return -1;
    return std::stol(f[11]) + std::stol(f[12]);
}
} // namespace

// Capture that starts through ALSA's PulseAudio plugin, whose wait returns before it has
// samples, as well as straight from the server: no wait spins, so the program's first two
// seconds (the start, the device's start, the first blocks) take a small part of a core.
TEST_F(LiveInput, NoCaptureSpinsWhileItStarts) {
    sound_server server;
    std::string why = start_server_through_alsa(server);
    if (HasFailure()) return;
    if (!why.empty()) GTEST_SKIP() << why;
    for (const char* input : {"capture:alsa:viapulse", "capture:vsink.monitor"}) {
        SCOPED_TRACE(input);
        program_run how = vornal_on(input, "5000", scratch.path(), "x@80");
        // Its age is read on this test's own clock from just before it starts, not from the
        // boot times in /proc, which a container may give from different starts.
        long ticks = -1, age = 0;
        bool found = false;
        auto started = std::chrono::steady_clock::now();
        std::thread watch([&] {
            pid_t pid = 0;
            for (int i = 0; i < 500 && !(pid = running_child(how.program)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            found = pid != 0;
            long hz = sysconf(_SC_CLK_TCK);
            while (pid) {
                long used = cpu_ticks(pid);
                if (used < 0) break;
                auto lived = std::chrono::steady_clock::now() - started;
                if (lived >= std::chrono::seconds(2)) {
                    ticks = used;
                    age = long(std::chrono::duration<double>(lived).count() * double(hz));
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        program_result run = run_built_program(scratch.path(), how);
        watch.join();
        EXPECT_EQ(run.status, 0) << describe(run);
        ASSERT_TRUE(found) << "the program was not found among this test's children";
        ASSERT_GT(age, 0) << "the program ended before it was two seconds old";
        // A spinning wait takes a whole core (here about 180 ticks of 200); the start itself,
        // even under the sanitizers, less than half of one.
        EXPECT_LT(ticks, age / 2) << "CPU ticks in the first " << age << " ticks of its life";
        std::printf("%s: %ld CPU ticks in its first %ld\n", input, ticks, age);
    }
}
