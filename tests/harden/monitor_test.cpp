// The window as the PC's monitor, end to end under a virtual X server: the dialogue on its
// text screen, answers typed into it (alone, or together with a terminal), its minimum size,
// and the run ended in order whenever the window or its server is lost.
#include "live_display.h"
#include "program_run.h"
#include "run_folder.h"
#include "terminal_session.h"
#include "x_server.h"

#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "pc/font_8x14.h"
#include "vornal/display/plot_area.h"

namespace {
constexpr uint32_t grey = 0xAAAAAA; // attribute 07h: light grey on black

// Whether the window shows text at (row, column) of the 80 x 25 text screen, pixel for pixel
// of the adapter's font, the screen scaled to 4:3 and centred as the window places it.
bool window_shows_text(Display* x, Window w, int row, int column, const std::string& text) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, w, &a) || a.map_state != IsViewable) return false;
    XImage* image = XGetImage(x, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return false;
    int k = std::max(1, std::min(a.width / 640, a.height / 480));
    int pw = 640 * k, ph = 480 * k, left = (a.width - pw) / 2, top = (a.height - ph) / 2;
    bool same = true;
    for (size_t i = 0; i < text.size() && same; ++i)
        for (int y = 0; y < 14 && same; ++y)
            for (int bit = 0; bit < 8 && same; ++bit) {
                int sx = (column + int(i)) * 8 + bit, sy = row * 14 + y;
                int wx = left + int((sx + 0.5) * pw / 640), wy = top + int((sy + 0.5) * ph / 350);
                bool set = font_8x14[uint8_t(text[i])][y] & (0x80 >> bit);
                uint32_t pixel = uint32_t(XGetPixel(image, wx, wy)) & 0xFFFFFF;
                same = pixel == (set ? grey : 0u);
            }
    XDestroyImage(image);
    return same;
}

// Whether the window shows a bar's baseline pixel of vornal's analyser screen (green, or
// yellow where it crosses the frame): drawn only by a pass of the display.
bool window_shows_bars(Display* x, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, w, &a) || a.map_state != IsViewable) return false;
    XImage* image =
        XGetImage(x, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return false;
    int k = std::max(1, std::min(a.width / 640, a.height / 480));
    int pw = 640 * k, ph = 480 * k, left = (a.width - pw) / 2, top = (a.height - ph) / 2;
    bool seen = false;
    for (int bar = 0; bar < plot_bars && !seen; ++bar) {
        int sx = plot_left + plot_bar_step * bar, sy = plot_baseline;
        int wx = left + int((sx + 0.5) * pw / 640), wy = top + int((sy + 0.5) * ph / 350);
        uint32_t pixel = uint32_t(XGetPixel(image, wx, wy)) & 0xFFFFFF;
        seen = pixel == 0x00FF00 || pixel == 0xFFFF00;
    }
    XDestroyImage(image);
    return seen;
}

bool wait_until(const std::function<bool()>& done) {
    auto until = session_clock::now() + session_patience;
    while (!done()) {
        if (session_clock::now() > until) return false;
        usleep(20000);
    }
    return true;
}

// vornal run on the server in a thread of the test, as run_built_program runs it.
struct window_run {
    program_result result;
    std::thread thread;
    window_run(const scratch_folder& folder, const x_server& server,
               std::optional<std::string> input) {
        program_run how;
        how.program = built_program("vornal");
        how.input = std::move(input);
        how.env = {{"PC_DISPLAY", "window"}, {"DISPLAY", server.name()}};
        how.timeout_seconds = 90;
        thread = std::thread([this, folder_path = folder.path(), how] {
            result = run_built_program(folder_path, how);
        });
    }
    ~window_run() {
        if (thread.joinable()) thread.join();
    }
    const program_result& end() {
        if (thread.joinable()) thread.join();
        return result;
    }
};
} // namespace

TEST(Monitor, TheDialogueIsInTheWindowAndAnswersTypedThereStartTheDisplay) {
    x_server server;
    if (!server.running()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    window_run run(folder, server, std::nullopt); // standard input closed: a desktop start
    Window w = server.find("vornal");
    ASSERT_NE(w, Window(0)) << "no vornal window";
    Display* x = server.display();
    // Before any answer, the text screen holds the dialogue so far.
    EXPECT_TRUE(wait_until([&] { return window_shows_text(x, w, 1, 0, "vornal 18 August 1987"); }));
    EXPECT_TRUE(wait_until([&] { return window_shows_text(x, w, 3, 0, "membase is d000"); }));

    // Never smaller than one whole scale step.
    XSizeHints hints = {};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(x, w, &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 640);
    EXPECT_EQ(hints.min_height, 480);

    // Answers typed into the window (a mistake erased) start the display; a key there
    // brings the dialogue back, and Ctrl C ends the run.
    xdotool(server, "windowfocus --sync " + std::to_string(w));
    xdotool(server, "type --delay 20 12x");
    xdotool(server, "key --delay 20 BackSpace 0 0 Return Return Return Return");
    EXPECT_TRUE(wait_until([&] { return !window_shows_text(x, w, 1, 0, "vornal"); }))
        << "the display did not start";
    // A key before the display's first clock tick measures no rate, and the dialogue then
    // reports none: the key comes once a pass has drawn the bars, and a little later.
    EXPECT_TRUE(wait_until([&] { return window_shows_bars(x, w); })) << "no pass was shown";
    usleep(300000);
    xdotool(server, "key x");
    EXPECT_TRUE(wait_until([&] { return window_shows_text(x, w, 1, 0, "execution rate was"); }));
    xdotool(server, "key ctrl+c");
    const program_result& r = run.end();
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.out.find("actual sample rate will be 1200.07"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tms320 loaded"), std::string::npos) << r.out;
    // Standard output carries what was printed, never the typed answers.
    EXPECT_EQ(r.out.find("12x"), std::string::npos) << r.out;
}

TEST(Monitor, KeysTypedIntoTheWindowJoinTheTerminalsAnswer) {
    x_server server;
    if (!server.running()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    on_terminal t;
    ASSERT_TRUE(t.start(folder.path(), {.program = built_program("vornal"),
                                        .env = {{"PC_DISPLAY", "window"},
                                                {"DISPLAY", server.name()}}}));
    ASSERT_TRUE(t.wait_for("(160-40000)")) << t.output();
    Window w = server.find("vornal");
    ASSERT_NE(w, Window(0)) << "no vornal window";
    ASSERT_TRUE(t.wait_key_modes());
    size_t asked = t.output().size();
    t.type("1");
    ASSERT_TRUE(t.wait_for("1", asked)) << t.output(); // echoed by the program
    xdotool(server, "windowfocus --sync " + std::to_string(w));
    xdotool(server, "key --delay 20 2 0");
    ASSERT_TRUE(t.wait_for("120", asked)) << t.output().substr(asked);
    t.type("0\n");
    for (const char* prompt : {"(1/0)", "(0-7)"}) {
        ASSERT_TRUE(t.wait_for(prompt)) << t.output();
        t.type("\n");
    }
    EXPECT_TRUE(t.wait_for("actual sample rate will be 1200.07")) << t.output();
    // The window's text screen shows the answer at its prompt.
    EXPECT_TRUE(wait_until([&] {
        return window_shows_text(server.display(), w, 9, 59, "1200");
    }));
    t.send(SIGINT);
    int status = t.end_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << "wait status " << status;
    t.expect_modes_as_at_start();
}

TEST(Monitor, LosingTheWindowOrItsServerEndsTheRunWithOneLine) {
    struct loss {
        const char* name;
        const char* message;
        std::function<void(x_server&, Window)> cause;
    };
    const std::vector<loss> losses = {
        {"server ended", "vornal: the connection to the display server",
         [](x_server& s, Window) { s.end(SIGTERM); }},
        {"server killed", "vornal: the connection to the display server",
         [](x_server& s, Window) { s.end(SIGKILL); }},
        {"window destroyed", "vornal: the window was destroyed by another program",
         [](x_server& s, Window w) { xdotool(s, "windowclose " + std::to_string(w)); }},
        {"client killed", "vornal: the connection to the display server",
         [](x_server& s, Window w) { xdotool(s, "windowkill " + std::to_string(w)); }},
    };
    for (const loss& l : losses)
        for (int round = 0; round < 3; ++round) {
            // The race of the old teardown showed in some tries only: in the display (answers
            // given) and in the dialogue (the window as the console), several times.
            bool in_display = round != 1;
            SCOPED_TRACE(std::string(l.name) + (in_display ? ", in the display" : ", in the dialogue"));
            x_server server;
            if (!server.running()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
            scratch_folder folder;
            prepare_run_folder(folder.path(), "vornal");
            window_run run(folder, server,
                           in_display ? std::optional<std::string>("\n\n\n\n") : std::nullopt);
            Window w = server.find("vornal");
            ASSERT_NE(w, Window(0)) << "no vornal window";
            usleep(in_display ? 1500000 : 300000);
            auto lost = session_clock::now();
            l.cause(server, w);
            const program_result& r = run.end();
            double seconds = std::chrono::duration<double>(session_clock::now() - lost).count();
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err.rfind(l.message, 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_LT(seconds, 10.0) << "a bound for a hang, not a pace";
        }
}

TEST(Monitor, WithoutAMonitorALiveDisplaySaysSoOnTheTerminal) {
    // on_terminal runs the program with PC_DISPLAY=none, the pseudo-terminal on every stream.
    for (const char* program : {"vornal", "avgspec"}) {
        SCOPED_TRACE(program);
        scratch_folder folder;
        on_terminal t;
        start_live_display(t, program, folder);
        if (HasFatalFailure()) return;
        const std::string line = std::string(program) + ": the analyser is running; " +
                                 (std::string(program) == "vornal"
                                      ? "any key returns to the dialogue\r\n"
                                      : "F3 ends it, F4 starts again\r\n");
        EXPECT_TRUE(t.wait_for(line)) << t.output();
        size_t first = t.output().find(line);
        EXPECT_EQ(t.output().find(line, first + 1), std::string::npos) << "said once";
        t.send(SIGINT);
        int status = t.end_status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << "wait status " << status;
    }
}

TEST(Monitor, LosingTheServerDuringADisplayGivesTheTerminalBack) {
    // Gone while the program does other work (its next read finds the end), or just as it
    // writes to the server (held there by the preloaded write_pause: a broken pipe first).
    for (bool at_a_write : {false, true}) {
        SCOPED_TRACE(at_a_write ? "at a write" : "between requests");
        x_server server;
        if (!server.running()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
        scratch_folder folder;
        on_terminal t;
        std::vector<std::pair<std::string, std::string>> env = {{"PC_DISPLAY", "window"},
                                                                {"DISPLAY", server.name()}};
        if (at_a_write) {
            env.push_back({"LD_PRELOAD", WRITE_PAUSE});
            env.push_back({"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"});
        }
        start_live_display(t, "vornal", folder, env);
        if (HasFatalFailure()) return;
        ASSERT_NE(server.find("vornal"), Window(0)) << "no vornal window";
        if (at_a_write) {
            write_file(folder / "write-pause", "");
            std::string paused = folder / "write-paused";
            auto until = session_clock::now() + session_patience;
            while (access(paused.c_str(), F_OK) != 0 && session_clock::now() < until)
                usleep(10000);
            ASSERT_EQ(access(paused.c_str(), F_OK), 0) << "no write to the server was held";
        }
        server.end(SIGKILL);
        if (at_a_write) std::remove((folder / "write-pause").c_str());
        int status = t.end_status();
        ASSERT_NE(status, -1) << "still running after its display server went away";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
        EXPECT_NE(t.output().find("vornal: the connection to the display server " +
                                  server.name() + " was lost\r\n"),
                  std::string::npos)
            << t.output();
        t.expect_modes_as_at_start();
    }
}
