// The window on a virtual X server of the test's own: the picture at its scaled places, keys
// typed into the window, text mode shown too, Ctrl+C and closing it as the interrupt key.
#include "x_server.h"

#include <X11/Xutil.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
using clock_type = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(20); // a bound for failures, not a pace

// Serves two coordinate systems: the tests give pixels of the PC screen, and place returns the
// same struct holding pixels of the window.
struct spot {
    int x, y;        // screen pixel
    uint32_t colour; // 0xRRGGBB
};

// Each test gets its own X server and starts the probe itself, since the scripted keys differ. The
// usual order is start_probe, expect_output until the probe has named its mode, then checks on the
// window. x is taken from server and is not closed here. output collects what the probe printed
// and is not trimmed, so a later search needs an offset or a text that has not occurred before.
class WindowProbe : public ::testing::Test {
protected:
    x_server server{"1600x1200x24"};
    Display* x = nullptr;
    pid_t probe = -1;
    int probe_out = -1;
    std::string output;

    void SetUp() override {
        ASSERT_TRUE(server.running()) << "Xvfb did not start";
        x = server.display();
    }

    void TearDown() override { stop_probe(); }

    const std::string& display_name() const { return server.name(); }

    void start_probe(const char* keys) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        probe = fork();
        ASSERT_GE(probe, 0);
        if (probe == 0) {
            setsid(); // no terminal: keys come from the window (and PC_KEYS)
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            // Standard output and error share the pipe, so an error message lands in output too
            // and breaks an exact comparison.
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            setenv("DISPLAY", display_name().c_str(), 1);
            setenv("PC_DISPLAY", "window", 1);
            setenv("DSPBOARD_PACE", "fast", 1);
            // Left set, these could lead SDL to a desktop session or a driver other than the
            // test's X server.
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            if (keys)
                setenv("PC_KEYS", keys, 1);
            else
                unsetenv("PC_KEYS");
            execl(WINDOW_PROBE, "window_probe", (char*)nullptr);
            _exit(127);
        }
        // The parent must drop its write end, or read would never report end of file after the
        // probe's death and expect_output would wait out its whole limit.
        close(out[1]);
        probe_out = out[0];
    }

    void stop_probe() {
        // The guard matters: kill with -1 would signal every process this user may signal.
        // Resetting both fields lets this run again, or after probe_status has already reaped the
        // child.
        if (probe > 0) {
            kill(probe, SIGKILL);
            waitpid(probe, nullptr, 0);
            probe = -1;
        }
        if (probe_out >= 0) close(probe_out);
        probe_out = -1;
    }

    // Blocks until the probe ends and returns the raw wait status. Clearing probe keeps stop_probe
    // from killing a process id that is already reaped and may be in use again.
    int probe_status() {
        int status = 0;
        waitpid(probe, &status, 0);
        probe = -1;
        return status;
    }

    // Searches what was read before reading more, so text that arrived earlier counts at once.
    // from skips older output. False means that the time ran out, or that the pipe ended or
    // failed.
    bool expect_output(const std::string& text, size_t from = 0) {
        auto until = clock_type::now() + patience;
        while (output.find(text, from) == std::string::npos) {
            if (clock_type::now() > until) return false;
            struct pollfd p = {probe_out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            ssize_t n = read(probe_out, buffer, sizeof buffer);
            if (n <= 0) return false;
            output.append(buffer, size_t(n));
        }
        return true;
    }

    // The program's top-level window (without a window manager, a child of the root).
    Window probe_window() {
        // Compares the names of the root's children with window_probe and takes the first match; 0
        // means there is no such window at the moment. Xlib allocates both the names and the child
        // list, so they are freed here.
        Window root_return, parent, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        XQueryTree(x, DefaultRootWindow(x), &root_return, &parent, &children, &count);
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(x, children[i], &name) && name) {
                if (std::strcmp(name, "window_probe") == 0) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }

    bool viewable(Window w) {
        XWindowAttributes a;
        return w && XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable;
    }

    bool wait_viewable(bool wanted) {
        auto until = clock_type::now() + patience;
        // The window is looked up afresh on each turn because it may appear or vanish meanwhile; a
        // vanished one counts as not viewable.
        while (viewable(probe_window()) != wanted) {
            if (clock_type::now() > until) return false;
            usleep(10000);
        }
        return true;
    }

    // Where a screen pixel's centre lands in the window: the 4:3 picture integer-scaled
    // (640 x 480 units), or fitted when the window is smaller, centred.
    static spot place(int width, int height, int window_w, int window_h, int sx, int sy,
                      uint32_t colour) {
        // The largest whole scale that fits: 1280 x 960 gives 2, and 1000 x 700 gives 1 with the
        // picture at left 180, top 110. 500 x 300 gives 0 and is fitted instead: 500 * 3 is more
        // than 300 * 4, so the height rules, the picture is 400 x 300 and left is 50.
        int k = std::min(window_w / 640, window_h / 480);
        int w, h;
        if (k >= 1) {
            w = 640 * k;
            h = 480 * k;
        } else if (window_w * 3 <= window_h * 4) {
            w = window_w;
            h = window_w * 3 / 4;
        } else {
            h = window_h;
            w = window_h * 4 / 3;
        }
        int left = (window_w - w) / 2, top = (window_h - h) / 2;
        // The added half aims at the pixel's centre, away from edges where rounding could pick the
        // neighbour. In a 1280 x 960 window, pixel (320, 175) of a 640 x 350 screen lands at (641,
        // 481).
        return {left + int((sx + 0.5) * w / width), top + int((sy + 0.5) * h / height), colour};
    }

    // Waits until every spot (screen pixels of a width x height screen) shows its colour.
    ::testing::AssertionResult picture_shows(int width, int height,
                                             const std::vector<spot>& spots) {
        auto until = clock_type::now() + patience;
        std::string last;
        for (;;) {
            Window w = probe_window();
            XWindowAttributes a;
            if (w && XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable) {
                XImage* image = XGetImage(x, w, 0, 0, unsigned(a.width), unsigned(a.height),
                                          AllPlanes, ZPixmap);
                if (image) {
                    // last holds the mismatches of the newest grab alone, so when it stays empty
                    // all spots matched in a single picture; at the time limit it becomes the
                    // failure text.
                    last.clear();
                    for (const spot& s : spots) {
                        spot at = place(width, height, a.width, a.height, s.x, s.y, s.colour);
                        uint32_t got = uint32_t(XGetPixel(image, at.x, at.y)) & 0xFFFFFF;
                        if (got != s.colour) {
                            char text[120];
                            std::snprintf(text, sizeof text,
                                          "screen (%d,%d) at window (%d,%d) of %dx%d: %06X, "
                                          "not %06X; ",
                                          s.x, s.y, at.x, at.y, a.width, a.height, got,
                                          s.colour);
                            last += text;
                        }
                    }
                    XDestroyImage(image);
                    if (last.empty()) return ::testing::AssertionSuccess();
                }
            }
            if (clock_type::now() > until) return ::testing::AssertionFailure() << last;
            usleep(20000);
        }
    }

    void xdotool(const std::string& arguments) { ::xdotool(server, arguments); }
};

constexpr uint32_t black = 0x000000, red = 0xAA0000, green = 0x00AA00, yellow = 0xFFFF55,
                   white = 0xFFFFFF;

// The mode 10h screen of window_probe, pixel-exact at the edges of its boxes.
const std::vector<spot> ega_screen = {
    {0, 0, red},        {79, 49, red},      {40, 25, red},     {80, 25, black},
    {40, 50, black},    {560, 300, green},  {639, 349, green}, {559, 320, black},
    {600, 299, black},  {300, 150, yellow}, {339, 199, yellow}, {320, 175, yellow},
    {299, 175, black},  {340, 175, black},  {320, 149, black}, {320, 200, black},
};

TEST_F(WindowProbe, ShowsTheScreenAt4To3AndTakesKeys) {
    start_probe(nullptr);
    ASSERT_TRUE(expect_output("mode 16\n"));
    ASSERT_TRUE(wait_viewable(true));
    // 1600 x 1200 desktop: twice 640 x 480, so 640 x 350 becomes 1280 x 960.
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x, probe_window(), &a));
    EXPECT_EQ(a.width, 1280);
    EXPECT_EQ(a.height, 960);
    EXPECT_TRUE(picture_shows(640, 350, ega_screen));

    // Resizable: smaller windows hold the picture once, or fitted at 4:3, letterboxed.
    for (auto [w, h] : {std::pair{1000, 700}, std::pair{500, 300}}) {
        XResizeWindow(x, probe_window(), unsigned(w), unsigned(h));
        // Makes sure the server has handled the resize request; picture_shows then gives the probe
        // time to redraw.
        XSync(x, False);
        EXPECT_TRUE(picture_shows(640, 350, {{40, 25, red}, {320, 175, yellow}, {600, 320, green}}))
            << w << "x" << h;
        // Pixel (2, 2) lies outside the picture at both sizes: the picture begins at (180, 110) in
        // the first and at (50, 0) in the second.
        XImage* corner = XGetImage(x, probe_window(), 2, 2, 1, 1, AllPlanes, ZPixmap);
        ASSERT_NE(corner, nullptr);
        EXPECT_EQ(XGetPixel(corner, 0, 0) & 0xFFFFFF, black) << "letterbox of " << w << "x" << h;
        XDestroyImage(corner);
    }
    XResizeWindow(x, probe_window(), 1280, 960);
    XSync(x, False);

    // Keys typed into the window: ordinary, extended, shifted function keys.
    std::string window_id = std::to_string(probe_window());
    xdotool("windowfocus --sync " + window_id);
    size_t from = output.size();
    xdotool("key a shift+a space Return Escape BackSpace Tab F1 F10 Up Down Left Right Home "
            "End Prior Next shift+F1 ctrl+F1 alt+F1");
    // F1 reads as 59 when plain, 84 with Shift, 94 with Ctrl and 104 with Alt; the modifiers print
    // no line of their own. Prior and Next are X's names for Page Up and Page Down, here 73 and
    // 81.
    const char* expected = "key 97\nkey 65\nkey 32\nkey 13\nkey 27\nkey 8\nkey 9\n"
                           "key 0 59\nkey 0 68\nkey 0 72\nkey 0 80\nkey 0 75\nkey 0 77\n"
                           "key 0 71\nkey 0 79\nkey 0 73\nkey 0 81\nkey 0 84\nkey 0 94\n"
                           "key 0 104\n";
    ASSERT_TRUE(expect_output(expected, from)) << output.substr(from);
    EXPECT_EQ(output.substr(from), expected);

    // Mode 6: 640 x 200 stretched by 2.4.
    xdotool("key m");
    ASSERT_TRUE(expect_output("mode 6\n"));
    EXPECT_TRUE(picture_shows(640, 200,
                              {{320, 100, white}, {399, 139, white}, {360, 120, white},
                               {319, 120, black}, {400, 120, black}, {360, 99, black},
                               {360, 140, black}}));

    // Ctrl+C in the window is the interrupt key.
    xdotool("key ctrl+c");
    int status = probe_status();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_TRUE(wait_viewable(false));
}

TEST_F(WindowProbe, ShownInTextModeAndClosingItIsTheInterruptKey) {
    // t at the first key test; g only after 2000 more.
    start_probe("t,g@2000");
    ASSERT_TRUE(expect_output("mode 3\n"));
    EXPECT_TRUE(viewable(probe_window())); // the monitor shows every mode
    // The first "mode 16" line is still in output, so the line for g, key 103, is included to
    // match the second one.
    ASSERT_TRUE(expect_output("key 103\nmode 16\n"));
    ASSERT_TRUE(wait_viewable(true));
    EXPECT_TRUE(picture_shows(640, 350, ega_screen));

    server.close_window(probe_window());
    int status = probe_status();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130);
}

TEST_F(WindowProbe, WhatIsDrawnBeforeTheProgramBlocksIsShown) {
    start_probe(nullptr);
    ASSERT_TRUE(expect_output("mode 16\n"));
    // The box must be seen red first, or the blue below would not prove that a new picture
    // arrived.
    ASSERT_TRUE(picture_shows(640, 350, ega_screen));
    xdotool("windowfocus --sync " + std::to_string(probe_window()));
    xdotool("key d");
    ASSERT_TRUE(expect_output("drawn\n"));
    // The probe has painted blue over the red box, called machine_present_now and gone into
    // pause(), so its key loop can no longer bring the window up to date.
    EXPECT_TRUE(picture_shows(640, 350, {{40, 25, 0x0000AA}, {79, 49, 0x0000AA}}));
    // Blocked outside the machine, the program still ends at once by Ctrl C.
    kill(probe, SIGINT);
    int status = probe_status();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130);
}

} // namespace
