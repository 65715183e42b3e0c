// The desktop entries: valid, and each of their command lines (the file manager's "Open with"
// and every action) started as a desktop starts it, on a virtual X server with standard input
// /dev/null, so that the window is the console: the answers typed into it, the display run,
// and its picture showing the input the entry promises.
#include "install_support.h"
#include "program_run.h"
#include "run_folder.h"
#include "sound_server.h"
#include "../display/screen_reading.h"

#include <cmath>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vector>

#include "x_server.h" // last: Xlib's macros (None, Bool, Status) would clash with names above

namespace fs = std::filesystem;

namespace {
// The Exec line of the entry's main group ("") or of one of its actions.
std::string exec_line(const std::string& entry, const std::string& action) {
    std::string group = action.empty() ? "[Desktop Entry]" : "[Desktop Action " + action + "]";
    size_t at = entry.find(group + "\n");
    if (at == std::string::npos) return "";
    size_t end = entry.find("\n[", at + 1);
    size_t exec = entry.find("\nExec=", at);
    if (exec == std::string::npos || exec > end) return "";
    exec += 6;
    return entry.substr(exec, entry.find('\n', exec) - exec);
}

TEST(DesktopEntries, ValidWithActionsAndTheSoundFilesTheyOpen) {
    if (run_command("command -v desktop-file-validate").status != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
    for (const char* name : {"vornal", "avgspec"}) {
        SCOPED_TRACE(name);
        std::string path = std::string(VORNAL_SOURCE_DIR) + "/packaging/" + name + ".desktop";
        command_result check = run_command("desktop-file-validate '" + path + "'");
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(check.out, "");
        std::string entry = read_file(path);
        EXPECT_NE(entry.find("\nActions=microphone;playing;demonstration;\n"), std::string::npos);
        for (const char* type : {"audio/wav;", "audio/flac;", "audio/ogg;", "audio/x-aiff;"})
            EXPECT_NE(entry.find(type), std::string::npos) << type;
        std::string program = std::string(name) + " --console=window ";
        EXPECT_EQ(exec_line(entry, ""), program + "-- %f");
        EXPECT_EQ(exec_line(entry, "microphone"), program + "--input=capture");
        EXPECT_EQ(exec_line(entry, "playing"), program + "--input=capture:@DEFAULT_MONITOR@");
        EXPECT_EQ(exec_line(entry, "demonstration"), program + "--input=demo");
    }
}

// A virtual X server for the suite.
class Desktop : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = new scratch_folder;
        if (run_command("command -v Xvfb && command -v xdotool").status != 0) return;
        server = new x_server("1024x768x24");
        if (server->running()) display = server->name();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        delete folder;
    }
    void SetUp() override {
        if (display.empty()) GTEST_SKIP() << "no virtual X server (Xvfb and xdotool) here";
    }

    // Starts the action's command line (the built program for the name) in a run folder, as a
    // desktop does: standard input /dev/null, the display server's name in DISPLAY. Four
    // Returns typed into the window keep the dialogue's answers; the scripted space after 60
    // key tests ends the display, whose picture is returned; Ctrl C typed ends the run.
    static void run_action(const std::string& command_line, const std::string& file,
                           const std::string& pace, screen_picture_file& picture) {
        scratch_folder run;
        prepare_run_folder(run.path(), "vornal");
        std::string line = command_line;
        line.replace(0, line.find(' '), built_program("vornal"));
        if (size_t f = line.find("%f"); f != std::string::npos) line.replace(f, 2, file);
        std::string script =
            "cd '" + run.path() + "' || exit 1\nexport DISPLAY=" + display +
            "\nenv -u PC_DISPLAY -u PC_CONSOLE -u DSPBOARD_INPUT DSPBOARD_PACE=" + pace +
            " PC_SNAPSHOTS=shots PC_KEYS=space@60 " + line +
            " </dev/null >out 2>err & pid=$!\n"
            "window=$(timeout 20 xdotool search --sync --onlyvisible --name vornal | head -1)\n"
            "[ -n \"$window\" ] && xdotool windowfocus --sync \"$window\" &&\n"
            "  xdotool key --delay 30 Return Return Return Return\n"
            "for i in $(seq 300); do [ -f shots/screen-001.png ] && break; sleep 0.1; done\n"
            "sleep 0.5; [ -n \"$window\" ] && xdotool key ctrl+c\n"
            "for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
            "kill -9 $pid 2>/dev/null; wait $pid; echo \"status $?\"; cat err\n";
        command_result r = run_command(script);
        EXPECT_NE(r.out.find("status 130"), std::string::npos) << line << "\n" << r.out;
        ASSERT_TRUE(read_snapshot(run / "shots/screen-001.png", picture)) << line << "\n" << r.out;
    }

    static std::string entry_line(const std::string& action) {
        return exec_line(read_file(std::string(VORNAL_SOURCE_DIR) + "/packaging/vornal.desktop"),
                         action);
    }

    static scratch_folder* folder;
    static x_server* server;
    static std::string display;
};
scratch_folder* Desktop::folder = nullptr;
x_server* Desktop::server = nullptr;
std::string Desktop::display;

// The peak readout at the top left: the frequency of the strongest line.
std::string peak_readout(const screen_picture_file& picture) {
    return read_large_text(picture, 10, 32, 13, 2);
}

TEST_F(Desktop, OpenWithAnalysesTheFile) {
    std::string file = *folder / "tone.flac";
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> samples(48000 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.02 * std::sin(2 * M_PI * 1503.90625 * double(i) / 48000));
    sf_writef_float(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
    screen_picture_file picture;
    run_action(entry_line(""), file, "fast", picture);
    EXPECT_EQ(peak_readout(picture), "  1503.91 Hz ");
}

TEST_F(Desktop, TheDemonstrationAction) {
    screen_picture_file picture;
    run_action(entry_line("demonstration"), "", "fast", picture);
    EXPECT_EQ(peak_readout(picture), "   996.09 Hz "); // the mix's strongest tone, 1000 Hz
}

// The microphone (the default source) and what is playing (the default sink's monitor): on
// the test's server both are the null sink's monitor, into which a tone plays.
class DesktopCapture : public Desktop, public testing::WithParamInterface<const char*> {};

TEST_P(DesktopCapture, TheCaptureActions) {
    for (server_kind kind : {server_kind::pulseaudio, server_kind::pipewire}) {
        SCOPED_TRACE(server_name(kind));
        sound_server sound;
        sound.kind = kind;
        if (std::string why = sound.unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(sound.start()) << sound.log();
        ASSERT_TRUE(sound.play_tone(1503.90625, 30));
        screen_picture_file picture;
        run_action(entry_line(GetParam()), "", "realtime", picture);
        // Live blocks on a busy host (the sanitizer build) may be cut by a late fragment, which
        // spreads the tone into its neighbours: its line or one beside it is the right source.
        EXPECT_THAT(peak_readout(picture),
                    testing::AnyOf("  1494.14 Hz ", "  1503.91 Hz ", "  1513.67 Hz "));
    }
}

INSTANTIATE_TEST_SUITE_P(Actions, DesktopCapture, testing::Values("microphone", "playing"));
} // namespace

namespace {
// The microphone action with no sound server to answer: the start fails, and as nobody sees
// its standard error, its message stays in a window until a key is pressed there or the
// window is closed (here its connection killed, as a desktop's close button may do). The
// message still goes to standard error, and the status is the setting error's.
TEST_F(Desktop, AFailedStartSaysWhyInAWindow) {
    if (run_command("command -v xwininfo").status != 0)
        GTEST_SKIP() << "xwininfo is not installed (x11-utils)";
    for (const char* answer : {"key --window \"$window\" x", "windowkill \"$window\""}) {
        SCOPED_TRACE(answer);
        scratch_folder run;
        prepare_run_folder(run.path(), "vornal");
        std::string line = entry_line("microphone");
        line.replace(0, line.find(' '), built_program("vornal"));
        std::string script =
            "cd '" + run.path() + "' || exit 1\nexport DISPLAY=" + display +
            "\nenv -u PC_DISPLAY -u PC_CONSOLE -u DSPBOARD_INPUT HOME='" + run.path() +
            "' PULSE_SERVER=unix:'" + run.path() + "/no-server' " + line +
            " </dev/null >out 2>err & pid=$!\n"
            "for i in $(seq 100); do\n"
            "  window=$(xwininfo -root -tree | grep '\"vornal cannot start\"' | awk '{print $1}')\n"
            "  [ -n \"$window\" ] && break; sleep 0.1\ndone\n"
            "echo \"window $window\"\n"
            "sleep 0.5; kill -0 $pid 2>/dev/null && echo waiting\n"
            "[ -n \"$window\" ] && xdotool " + answer + " 2>/dev/null\n"
            "for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
            "kill -9 $pid 2>/dev/null; wait $pid; echo \"status $?\"; cat err\n";
        command_result r = run_command(script);
        EXPECT_EQ(r.out.find("window \n"), std::string::npos) << "no window showed\n" << r.out;
        EXPECT_NE(r.out.find("\nwaiting\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nstatus 2\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("vornal: --input: cannot capture from the sound server's default "
                             "source"),
                  std::string::npos)
            << r.out;
    }
}
} // namespace
