// The recorder end to end: the built analysers record at fast pace, and what they wrote is
// read back with ffprobe and ffmpeg: streams, shape, duration, pixels against the PNG
// snapshot of the same moment, the sound's tone and its timing against the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <thread>
#include <vector>

#include "host/terminal_modes/terminal.h"
#include "media.h"
#include "png_read.h"
#include "program_run.h"
#include "run_folder.h"
#include "x_server.h"

namespace {
constexpr double rate_5000_block = 512.0 / 5000.0; // seconds of board time per block
constexpr double frame_s = 1.0 / 60.0;

// Lines of a CSV file, its header included.
std::vector<std::string> file_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// A decoded colour is the screen's when every channel lies within a third of the step
// between the adapter's levels (0, 55h, AAh, FFh): the nearest palette colour is the right one.
bool same_screen_colour(uint32_t decoded, uint32_t screen) {
    for (int shift : {16, 8, 0}) {
        int d = int((decoded >> shift) & 0xFF) - int((screen >> shift) & 0xFF);
        if (std::abs(d) > 28) return false;
    }
    return true;
}

// How many of a frame's pixels (placed at 4:3: each picture row y shows screen row
// y * screen_height / 350, and .mp4 doubles both) differ from the snapshot.
long pixels_unlike(const rgb_frame& frame, const png_picture& shot, bool exact) {
    int scale = frame.width / 640;
    long unlike = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            uint32_t want = shot.at(x / scale, (y / scale) * shot.height / 350);
            uint32_t got = frame.at(x, y);
            if (exact ? got != want : !same_screen_colour(got, want)) ++unlike;
        }
    return unlike;
}

class Recording : public ::testing::Test {
protected:
    scratch_folder scratch;
    const std::string folder = scratch.path();

    program_result run(const std::string& program, const std::string& answers,
                       std::vector<std::pair<std::string, std::string>> settings) {
        prepare_run_folder(folder, program);
        program_run how;
        how.program = built_program(program);
        how.argument0 = program;
        how.input = answers;
        how.env = {{"PC_SNAPSHOTS", "snapshots"}};
        how.env.insert(how.env.end(), settings.begin(), settings.end());
        return run_built_program(folder, how);
    }
    // The frames of the file's last moments: the graphics screen the program left is the
    // one before the last (the text screen it left it for).
    rgb_frame frame_before_last(const std::string& path, double duration, int width, int height) {
        std::vector<rgb_frame> frames =
            decode_frames(path, std::max(0.0, duration - 0.2), 100, width, height);
        if (frames.size() < 2) return {};
        return frames[frames.size() - 2];
    }
};

struct kind_case {
    const char* extension;
    const char* video_codec;
    const char* sound_codec;
    int width, height;
    bool exact;
};

class RecordingKinds : public Recording, public ::testing::WithParamInterface<kind_case> {};

// vornal's defaults (5000 Hz, linear, shift 1): a steady 1000 Hz tone and one on line 60, the
// run ended by x after some 120 blocks. The spectra file counts the blocks.
TEST_P(RecordingKinds, VornalAtFastPaceOnTheBoardsClock) {
    const kind_case& k = GetParam();
    std::string video = std::string("run.") + k.extension;
    program_result r = run("vornal", "\n\n\n\n",
                           {{"DSPBOARD_INPUT", "tone:585.9375:0.02+tone:1000:0.03"},
                            {"PC_KEYS", "x@120"},
                            {"PC_RECORD", video},
                            {"DSPBOARD_SPECTRA", "spectra.csv"}});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.err, "");
    size_t blocks = file_lines(scratch / "spectra.csv").size() - 1;
    ASSERT_GT(blocks, 50u);
    double board_time = double(blocks) * rate_5000_block;

    media_info info;
    ASSERT_TRUE(probe(scratch / video, info));
    const auto* v = info.of_type("video");
    const auto* a = info.of_type("audio");
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->at("codec_name"), k.video_codec);
    EXPECT_EQ(std::stoi(v->at("width")), k.width);
    EXPECT_EQ(std::stoi(v->at("height")), k.height);
    EXPECT_EQ(v->at("sample_aspect_ratio"), "35:48");
    EXPECT_EQ(v->at("display_aspect_ratio"), "4:3");
    EXPECT_EQ(v->at("r_frame_rate"), "60/1");
    EXPECT_EQ(a->at("codec_name"), k.sound_codec);
    EXPECT_EQ(a->at("sample_rate"), "48000");
    EXPECT_EQ(a->at("channels"), "1");
    // The recording lasts the board's time (the last frame and the sound's last encoder
    // frame may reach a little beyond it).
    EXPECT_NEAR(info.duration, board_time, 3 * frame_s + 0.03) << "blocks " << blocks;

    // The graphics screen vornal left for its text screen, as the snapshot has it.
    png_picture shot;
    ASSERT_TRUE(read_png(scratch / "snapshots/screen-001.png", shot));
    rgb_frame last = frame_before_last(scratch / video, info.duration, k.width, k.height);
    ASSERT_EQ(last.width, k.width);
    EXPECT_EQ(pixels_unlike(last, shot, k.exact), 0);

    // The sound is the board's input: its strongest tone is the 1000 Hz one.
    std::vector<float> sound = decode_sound(scratch / video, 2.0, 0.5);
    ASSERT_GE(sound.size(), 20000u);
    EXPECT_NEAR(strongest_frequency(sound, 48000.0, 300.0, 2400.0, 5.0), 1000.0, 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordingKinds,
    ::testing::Values(kind_case{"mp4", "h264", "aac", 1280, 700, false},
                      kind_case{"mkv", "ffv1", "flac", 640, 350, true}),
    [](const ::testing::TestParamInfo<kind_case>& i) { return std::string(i.param.extension); });

// The lossless .mkv at the default 5000 Hz, a minute of the board's time: at most 5 MB a minute
// on a steady tone and 45 MB on loud noise, sound included, every packet decoding cleanly.
TEST_F(Recording, TheLosslessFileIsSmall) {
    const struct {
        const char* input;
        double most_mb_per_minute;
    } cases[] = {{"tone:1000:0.3", 5.0}, {"noise:1.0", 45.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        program_result r = run("vornal", "\n\n\n\n",
                               {{"DSPBOARD_INPUT", c.input}, {"PC_KEYS", "x@590"},
                                {"PC_RECORD", "small.mkv"}});
        ASSERT_EQ(r.status, 0) << describe(r);
        media_info info;
        ASSERT_TRUE(probe(scratch / "small.mkv", info));
        ASSERT_GT(info.duration, 55.0);
        double mb_per_minute =
            double(std::filesystem::file_size(scratch / "small.mkv")) / 1e6 * 60.0 / info.duration;
        EXPECT_LE(mb_per_minute, c.most_mb_per_minute);
        EXPECT_EQ(strict_decode_errors(scratch / "small.mkv"), "");
    }
}

// Picture and sound in step. A burst in an audio file starts at 1.000 s of input: in the
// sound of both kinds it starts there too, to the millisecond. A sweep: the bar that a frame
// shows (the block the board finished last) and the sound at the frame's time are one block
// apart at most.
TEST_F(Recording, SoundAndPictureKeepTheBoardsTime) {
    {
        // 1 s of silence, 50 ms of 1000 Hz, 2 s of silence, at 48 kHz.
        std::vector<int16_t> pcm(48000 * 3, 0);
        for (int i = 0; i < 2400; ++i)
            pcm[size_t(48000 + i)] = int16_t(16000 * std::sin(2 * M_PI * 1000.0 * i / 48000.0));
        std::string wav = "RIFF----WAVEfmt ";
        auto put32 = [&](uint32_t v) { for (int b = 0; b < 4; ++b) wav.push_back(char(v >> (8 * b))); };
        auto put16 = [&](uint16_t v) { wav.push_back(char(v)); wav.push_back(char(v >> 8)); };
        put32(16); put16(1); put16(1); put32(48000); put32(96000); put16(2); put16(16);
        wav += "data";
        put32(uint32_t(pcm.size() * 2));
        for (int16_t s : pcm) put16(uint16_t(s));
        write_file(scratch / "burst.wav", wav);
    }
    for (const char* video : {"burst.mp4", "burst.mkv"}) {
        program_result r = run("vornal", "40000\n\n\n\n",
                               {{"DSPBOARD_INPUT", "file:burst.wav"},
                                {"PC_KEYS", "x@300"},
                                {"PC_RECORD", video}});
        ASSERT_EQ(r.status, 0) << describe(r);
        std::vector<float> sound = decode_sound(scratch / video, 0.0, 1.5);
        ASSERT_GT(sound.size(), 60000u);
        size_t onset = 0;
        while (onset < sound.size() && std::fabs(sound[onset]) < 0.1f) ++onset;
        EXPECT_NEAR(double(onset) / 48000.0, 1.0, 0.001) << video;
    }

    // 300 to 2300 Hz in 8 s at 5000 Hz: a block (0.1 s) moves 26 Hz, two and a half lines.
    program_result r = run("vornal", "\n\n\n\n",
                           {{"DSPBOARD_INPUT", "sweep:300:2300:8:0.03"},
                            {"PC_KEYS", "x@70"},
                            {"PC_RECORD", "sweep.mp4"}});
    ASSERT_EQ(r.status, 0) << describe(r);
    for (double t : {2.0, 4.0, 6.0}) {
        std::vector<rgb_frame> frames = decode_frames(scratch / "sweep.mp4", t, 1, 1280, 700);
        ASSERT_EQ(frames.size(), 1u) << t;
        // The tallest bar: bars are green (or yellow over the grid), standing on row 299.
        int best_column = -1, best_height = 0;
        for (int x = 64; x < 576; ++x) {
            int h = 0;
            while (h < 256 && ((frames[0].at(2 * x, 2 * (299 - h)) >> 8) & 0xFF) > 0x80) ++h;
            if (h > best_height) {
                best_height = h;
                best_column = x;
            }
        }
        ASSERT_GT(best_height, 20) << t;
        double bar_hz = (best_column - 64) / 2 * (5000.0 / 512.0);
        // The sound of the block before the frame, and the sweep's own frequency then.
        std::vector<float> sound = decode_sound(scratch / "sweep.mp4", t - rate_5000_block, rate_5000_block);
        double sound_hz = strongest_frequency(sound, 48000.0, 200.0, 2400.0, 2.0);
        double sweep_hz = 300.0 + 2000.0 * (t - rate_5000_block / 2) / 8.0;
        EXPECT_NEAR(sound_hz, sweep_hz, 15.0) << t;
        EXPECT_NEAR(bar_hz, sound_hz, 26.0 + 10.0) << t;
    }
}

// The .mp4 declares its length in its header (mvhd, and mehd for its fragments), so a player
// knows it at once. It plays in a real browser: headless Chromium loads half a minute of it in
// a <video> element, knows its whole duration from the header alone, shows it at 4:3
// (1280 x 960), seeks to its last frames, and the frame it draws before the last is the
// snapshot's screen in every pixel.
TEST_F(Recording, TheMp4DeclaresItsLengthAndPlaysInABrowser) {
    program_result r = run("vornal", "\n\n\n\n",
                           {{"DSPBOARD_INPUT", "tone:585.9375:0.02+tone:1000:0.03"},
                            {"PC_KEYS", "x@300"},
                            {"PC_RECORD", "browser.mp4"}});
    ASSERT_EQ(r.status, 0) << describe(r);
    media_info info;
    ASSERT_TRUE(probe(scratch / "browser.mp4", info));
    ASSERT_GT(info.duration, 29.0);
    mp4_lengths lengths = mp4_header_lengths(scratch / "browser.mp4");
    EXPECT_NEAR(lengths.mvhd, info.duration, 0.002);
    EXPECT_NEAR(lengths.mehd, info.duration, 0.002);

    if (command_output("command -v chromium").empty()) GTEST_SKIP() << "no chromium installed";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.4f", info.duration - 2.5 * frame_s);
    std::string report = command_output(std::string("'") + VORNAL_SOURCE_DIR +
                                        "/tests/record/browser_check.sh' '" + folder +
                                        "' browser.mp4 snapshots/screen-001.png " + seconds);
    ASSERT_NE(report.find("width="), std::string::npos) << "no report: " << report;
    EXPECT_NE(report.find("width=1280&height=960&"), std::string::npos) << report;
    for (const char* known : {"first=", "duration="}) {
        size_t at = report.find(known);
        ASSERT_NE(at, std::string::npos) << known;
        EXPECT_NEAR(std::atof(report.c_str() + at + std::strlen(known)), info.duration, 0.05)
            << known << " in " << report;
    }
    EXPECT_NE(report.find("&unlike=0\n"), std::string::npos) << report;
}

// avgspec's CGA screen (mode 6, 640 x 200) placed into the recording's one frame size at
// 4:3, each screen row on whole rows of 2 x 2 blocks.
TEST_F(Recording, AvgspecCgaScreenFillsTheFrameAt4To3) {
    program_result r = run("avgspec", "5000\n4\n1\n",
                           {{"DSPBOARD_INPUT", "tone:976.5625:0.5+noise:0.05"},
                            {"PC_KEYS", "space,F3@40"},
                            {"PC_RECORD", "avgspec.mp4"}});
    ASSERT_EQ(r.status, 0) << describe(r);
    media_info info;
    ASSERT_TRUE(probe(scratch / "avgspec.mp4", info));
    const auto* v = info.of_type("video");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->at("width") + "x" + v->at("height"), "1280x700");
    // The live screen that F3 left (the third snapshot) is the frame before the last.
    png_picture shot;
    ASSERT_TRUE(read_png(scratch / "snapshots/screen-003.png", shot));
    ASSERT_EQ(shot.height, 200);
    rgb_frame last = frame_before_last(scratch / "avgspec.mp4", info.duration, 1280, 700);
    ASSERT_EQ(last.width, 1280);
    EXPECT_EQ(pixels_unlike(last, shot, false), 0);
}

// F11 and F12 are the host's keys: the terminal's sequences for them, with or without
// modifiers, decode to no PC key.
TEST(RecordKeys, TheTerminalsF11AndF12AreNoPcKeys) {
    const struct {
        const char* bytes;
        int key;
    } cases[] = {{"\x1b[23~", terminal_f11}, {"\x1b[24~", terminal_f12},
                 {"\x1b[23;2~", terminal_f11}, {"\x1b[24;5~", terminal_f12}};
    for (const auto& c : cases) {
        size_t used = 0;
        size_t n = std::strlen(c.bytes);
        EXPECT_EQ(terminal_decode(reinterpret_cast<const uint8_t*>(c.bytes), n, used), c.key);
        EXPECT_EQ(used, n);
    }
}

// In a running vornal, in the terminal (tmux) and in the window (Xvfb): F11 writes a snapshot,
// F12 starts a recording and F12 stops it 2 s later. Neither key reaches vornal, for which
// any key ends the display: the display is still up through the whole recording, and x ends it.
TEST_F(Recording, F11AndF12InTheTerminalAndTheWindow) {
    for (const char* mode : {"terminal", "window"}) {
        std::filesystem::remove_all(scratch / "shots");
        std::filesystem::create_directory(scratch / "shots");
        std::filesystem::remove(scratch / "status");
        std::filesystem::remove(scratch / "err.txt");
        prepare_run_folder(folder, "vornal");
        std::string report = command_output(std::string("'") + VORNAL_SOURCE_DIR +
                                            "/tests/record/keys_check.sh' " + mode + " '" +
                                            folder + "' '" + built_program("vornal") + "'");
        if (report.find("no run") != std::string::npos) {
            ADD_FAILURE() << mode << ": vornal could not be driven";
            continue;
        }
        // The terminal's dialogue ends with Ctrl C, the window's at the end of its answers.
        EXPECT_EQ(report, std::string("status ") + (std::string(mode) == "terminal" ? "130" : "0") + "\n")
            << mode;
        // Each key said what it did, in one line.
        EXPECT_EQ(read_file(scratch / "err.txt"),
                  "vornal: F11: snapshot " + folder + "/shots/screen-001.png written\n"
                  "vornal: F12: recording into shots/video-001.mp4 (F12 again stops it)\n"
                  "vornal: F12: recording shots/video-001.mp4 stopped\n")
            << mode;
        // The window's title marks the recording; the terminal's status row below the picture.
        std::string title = read_file(scratch / "title.txt");
        if (std::string(mode) == "window") {
            EXPECT_EQ(title, "vornal \u25CF REC video-001.mp4\n");
        } else {
            EXPECT_NE(title.find("\u25CF REC"), std::string::npos) << title;
        }
        png_picture f11, left;
        ASSERT_TRUE(read_png(scratch / "shots/screen-001.png", f11)) << mode;
        ASSERT_TRUE(read_png(scratch / "shots/screen-002.png", left)) << mode; // left by x
        EXPECT_EQ(f11.height, 350) << mode;
        media_info info;
        ASSERT_TRUE(probe(scratch / "shots/video-001.mp4", info)) << mode;
        EXPECT_NEAR(info.duration, 2.0, 0.6) << mode;
        // The recording's last frame is still the running display: the same grid and bars as
        // the screen x left, up to the readouts and the bars' small changes.
        std::vector<rgb_frame> frames =
            decode_frames(scratch / "shots/video-001.mp4", info.duration - 0.1, 10, 1280, 700);
        ASSERT_FALSE(frames.empty()) << mode;
        EXPECT_LT(pixels_unlike(frames.back(), left, false), 1280 * 700 / 50) << mode;
    }
}

// Bad settings end the run before anything starts: exit status 2, the variable named.
TEST_F(Recording, BadFilesAreSettingErrors) {
    mkdir((scratch / "folder.mp4").c_str(), 0755);
    mkfifo((scratch / "fifo.mkv").c_str(), 0600); // nobody reads it: nothing may wait on it
    const struct {
        const char* variable;
        const char* value;
        const char* message;
    } cases[] = {
        {"PC_RECORD", "run.avi", "vornal: PC_RECORD: 'run.avi' is neither an .mp4 nor an .mkv file\n"},
        {"PC_RECORD", "run", "vornal: PC_RECORD: 'run' is neither an .mp4 nor an .mkv file\n"},
        {"PC_RECORD", "missing/run.mp4", "vornal: PC_RECORD: cannot write missing/run.mp4: No such file or directory\n"},
        {"PC_RECORD", "folder.mp4", "vornal: PC_RECORD: folder.mp4 is a folder\n"},
        {"PC_RECORD", "fifo.mkv", "vornal: PC_RECORD: fifo.mkv is a FIFO: a recording goes into a file\n"},
        {"DSPBOARD_SPECTRA", "spectra.txt", "vornal: DSPBOARD_SPECTRA: 'spectra.txt' is not a .csv file\n"},
        {"DSPBOARD_SPECTRA", "missing/s.csv", "vornal: DSPBOARD_SPECTRA: cannot write missing/s.csv: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        program_result r = run("vornal", "\n\n\n\n", {{c.variable, c.value}, {"PC_KEYS", "x@5"}});
        EXPECT_EQ(r.status, 2) << c.value;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "") << c.value;
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "run.avi"));
}

// The recorder's library is checked before it is loaded: one cut short (which the loader would
// map past its end: SIGBUS), an empty one, one that is no shared object and one for another
// machine are refused as a setting error, each place tried named with its own reason.
TEST_F(Recording, ADamagedRecorderLibraryIsRefused) {
    std::string library = read_file(std::string(VORNAL_BIN_DIR) + "/vornal-recorder.so");
    ASSERT_GT(library.size(), 100000u);
    std::string other_machine = library;
    other_machine[18] = char(other_machine[18] ^ 0x20); // e_machine
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"cut short", library.substr(0, library.size() / 2), "too short for"},
        {"empty", "", "an empty file"},
        {"no shared object", "#!/bin/sh\n", "not a shared object"},
        {"another machine", other_machine, "not a shared object for this machine"},
    };
    copy_file(built_program("vornal"), scratch / "vornal");
    chmod((scratch / "vornal").c_str(), 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(scratch / "vornal-recorder.so", c.bytes);
        prepare_run_folder(folder, "vornal");
        program_run how;
        how.program = scratch / "vornal";
        how.argument0 = "vornal";
        how.input = "\n\n\n\n";
        how.env = {{"PC_KEYS", "x@5"}, {"PC_RECORD", "run.mp4"}};
        program_result r = run_built_program(folder, how);
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_EQ(r.err.rfind("vornal: PC_RECORD: cannot write run.mp4: the recorder's library "
                              "vornal-recorder.so cannot be loaded (" + folder +
                              "/vornal-recorder.so: " + c.reason, 0), 0u)
            << r.err;
        // The second place (the installed library folder), with its own reason.
        EXPECT_NE(r.err.find("; " + folder + "/"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("/vornal-recorder.so: No such file or directory)\n"), std::string::npos)
            << r.err;
    }
}

// Every way out finishes a recording: the signals that ask for an end (SIGTERM, SIGHUP,
// SIGINT, sent after 3 s of real time), the end of the answers, avgspec's F3, the interrupt key
// and a lost monitor (the window's display server killed). Each gives a whole file of either
// kind: read by ffprobe with its length, every packet decoding cleanly, and the .mp4's length
// in its header.
TEST_F(Recording, EveryWayOutFinishesTheRecording) {
    const std::string vornal = built_program("vornal");
    const struct {
        const char* way;
        const char* program;
        const char* answers;
        const char* keys;
        int signal;       // sent after 3 s (by timeout), or 0
        bool lose_window; // the display server killed after 3 s
        int status, by_signal;
    } ways[] = {
        // timeout gives an end by a signal as 128 + signal.
        {"SIGTERM", "vornal", "\n\n\n\n", "x@1000000", SIGTERM, false, 128 + SIGTERM, 0},
        {"SIGHUP", "vornal", "\n\n\n\n", "x@1000000", SIGHUP, false, 128 + SIGHUP, 0},
        {"SIGINT", "vornal", "\n\n\n\n", "x@1000000", SIGINT, false, 130, 0},
        {"end of input", "vornal", "\n\n\n\n", "x@40", 0, false, 0, 0},
        {"F3", "avgspec", "5000\n4\n1\n", "space,F3@40", 0, false, 0, 0},
        {"interrupt key", "vornal", "\n\n\n\n", "ctrl-c@40", 0, false, 130, 0},
        {"lost monitor", "vornal", "\n\n\n\n", "x@1000000", 0, true, 1, 0},
    };
    for (const auto& w : ways)
        for (const char* video : {"way.mp4", "way.mkv"}) {
            SCOPED_TRACE(std::string(w.way) + ", " + video);
            std::filesystem::remove(scratch / video);
            prepare_run_folder(folder, w.program);
            program_run how;
            how.program = built_program(w.program);
            how.argument0 = w.program;
            how.input = w.answers;
            how.timeout_seconds = 30;
            how.env = {{"DSPBOARD_INPUT", "sweep:300:2300:8:0.03"}, {"PC_KEYS", w.keys},
                       {"PC_RECORD", video}};
            if (w.signal) {
                how.program = "/usr/bin/timeout";
                how.argument0 = "timeout";
                how.args = {"--preserve-status", "-s", std::to_string(w.signal), "3",
                            built_program(w.program)};
            }
            if (w.signal || w.lose_window) how.env.push_back({"DSPBOARD_PACE", "realtime"});
            program_result r;
            if (w.lose_window) {
                x_server server;
                ASSERT_TRUE(server.running());
                how.env.push_back({"PC_DISPLAY", "window"});
                how.env.push_back({"DISPLAY", server.name()});
                std::thread run([&] { r = run_built_program(folder, how); });
                std::this_thread::sleep_for(std::chrono::seconds(3));
                server.end(SIGKILL);
                run.join();
                EXPECT_NE(r.err.find("vornal: the connection to the display server"), std::string::npos)
                    << r.err;
            } else {
                r = run_built_program(folder, how);
            }
            EXPECT_EQ(r.status, w.status) << describe(r);
            EXPECT_EQ(r.signal, w.by_signal) << describe(r);
            media_info info;
            ASSERT_TRUE(probe(scratch / video, info));
            // (A loaded machine may take a second to reach the recording's start.)
            EXPECT_GT(info.duration, 0.5);
            EXPECT_EQ(strict_decode_errors(scratch / video), "");
            if (std::string(video) == "way.mp4") {
                EXPECT_NEAR(mp4_header_lengths(scratch / video).mehd, info.duration, 0.002);
            }
        }
}

// A run killed (SIGKILL) in real time after 5 s leaves files that ffprobe reads and that play
// up to at least two seconds before the kill, picture and sound.
TEST_F(Recording, AKilledRunLeavesAPlayableFile) {
    for (const char* video : {"killed.mp4", "killed.mkv"}) {
        prepare_run_folder(folder, "vornal");
        program_run how;
        how.program = built_program("vornal");
        how.argument0 = "vornal";
        how.input = "\n\n\n\n";
        how.env = {{"DSPBOARD_INPUT", "sweep:300:2300:8:0.03"},
                   {"DSPBOARD_PACE", "realtime"},
                   {"PC_KEYS", "x@1000000"},
                   {"PC_RECORD", video}};
        how.timeout_seconds = 5;
        program_result r = run_built_program(folder, how);
        ASSERT_TRUE(r.timed_out) << describe(r);
        ASSERT_EQ(r.signal, SIGKILL);
        media_info info;
        ASSERT_TRUE(probe(scratch / video, info)) << video;
        ASSERT_TRUE(info.of_type("video") && info.of_type("audio")) << video;
        // Some 0.1 s go to the start before the recording's first frame.
        EXPECT_GE(picture_seconds(scratch / video), 5 - 2 - 0.2) << video;
        EXPECT_GE(decode_sound(scratch / video, 0.0, 10.0).size(), size_t((5 - 2 - 0.2) * 48000))
            << video;
    }
}

// A write that fails during the run: a full disk (a tmpfs of 1 MB, where the tests may mount
// one) and a file size limit, for both kinds. One line each, the recording cut back to its last
// whole fragment or cluster (every packet decodes cleanly), the spectra file to its last whole
// line, the analyser on to its normal end.
TEST_F(Recording, AWriteErrorCutsTheFilesBackNotTheAnalyser) {
    std::string disk = scratch / "disk";
    mkdir(disk.c_str(), 0755);
    bool mounted = std::system(("mount -t tmpfs -o size=1m tmpfs '" + disk + "' 2>/dev/null").c_str()) == 0;
    const struct {
        const char* what;
        bool full_disk;
        const char* video;
        const char* reason;
        const char* part;
    } cases[] = {{"full disk", true, "full.mp4", "No space left on device", "fragment"},
                 {"full disk", true, "full.mkv", "No space left on device", "cluster"},
                 {"file size limit", false, "full.mp4", "File too large", "fragment"},
                 {"file size limit", false, "full.mkv", "File too large", "cluster"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + c.video);
        if (c.full_disk && !mounted) {
            std::fprintf(stderr, "no tmpfs could be mounted (mount needs root): the full disk is "
                                 "left untried\n");
            continue;
        }
        std::string where = c.full_disk ? disk : folder;
        std::filesystem::remove(where + "/" + c.video);
        std::filesystem::remove(where + "/full.csv");
        prepare_run_folder(folder, "vornal");
        program_run how;
        how.program = built_program("vornal");
        how.argument0 = "vornal";
        how.input = "\n\n\n\n";
        how.env = {{"DSPBOARD_INPUT", "sweep:300:2300:8:0.03+noise:0.01"},
                   {"PC_KEYS", "x@600"},
                   {"PC_RECORD", where + "/" + c.video},
                   {"DSPBOARD_SPECTRA", where + "/full.csv"},
                   {"PC_SNAPSHOTS", "snapshots"}};
        if (!c.full_disk) how.file_size_limit = 300000;
        program_result r = run_built_program(folder, how);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.err.find("vornal: PC_RECORD: cannot write " + where + "/" + c.video + ": " +
                             c.reason + "; the recording stops here, cut back to its last whole " +
                             c.part + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("vornal: DSPBOARD_SPECTRA: cannot write " + where + "/full.csv: " +
                             c.reason + "; the spectra file stops here\n"),
                  std::string::npos)
            << r.err;
        // The analyser went on: its screen at x was still written.
        EXPECT_TRUE(std::filesystem::exists(scratch / "snapshots/screen-001.png"));
        // What was written plays, every packet whole; the spectra file holds whole lines only.
        media_info info;
        EXPECT_TRUE(probe(where + "/" + c.video, info));
        EXPECT_EQ(strict_decode_errors(where + "/" + c.video), "");
        EXPECT_GT(picture_seconds(where + "/" + c.video), 0.0);
        std::string csv = read_file(where + "/full.csv");
        ASSERT_FALSE(csv.empty());
        EXPECT_EQ(csv.back(), '\n');
        for (const std::string& line : file_lines(where + "/full.csv"))
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), 257);
        std::filesystem::remove_all(scratch / "snapshots");
    }
    if (mounted) std::system(("umount '" + disk + "'").c_str());
}
} // namespace
