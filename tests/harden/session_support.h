// Sessions for the end-to-end tests of the monitor and the terminal: a program on a
// pseudo-terminal of its own, and a virtual X server of the test's own.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "program_run.h"
#include "run_folder.h"
// After GoogleTest: Xlib's macros (None, Bool, Status) would clash with its names.
#include <X11/Xlib.h>

namespace {
using clock_type = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(30); // a bound for failures, not a pace

// A program on a pseudo-terminal of its own, as on the operator's terminal.
class on_terminal {
  public:
    ~on_terminal() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    bool start(const std::string& folder, const std::string& program,
               const std::vector<std::pair<std::string, std::string>>& env) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return false;
        if (tcgetattr(slave_, &start_modes_) != 0) return false;
        child_ = fork();
        if (child_ < 0) return false;
        if (child_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(slave_, 2);
            close(master_);
            close(slave_);
            if (chdir(folder.c_str()) != 0) _exit(126);
            // As in a fresh terminal session, whatever the test runner ignores.
            for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) signal(s, SIG_DFL);
            for (const char* name : {"PC_KEYS", "PC_SNAPSHOTS", "DSPBOARD", "DSPBOARD_INPUT",
                                     "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
                unsetenv(name);
            setenv("PC_DISPLAY", "none", 1);
            setenv("DSPBOARD_PACE", "fast", 1);
            for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return true;
    }

    // Reads the program's output until text appears after from (false after the bound).
    bool wait_for(const std::string& text, size_t from = 0) {
        auto until = clock_type::now() + patience;
        while (output_.find(text, from) == std::string::npos) {
            if (clock_type::now() > until || master_ < 0) return false;
            drain(100);
        }
        return true;
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Passes of a display run show as output: lets it run a little longer.
    void let_run(int milliseconds) {
        auto until = clock_type::now() + std::chrono::milliseconds(milliseconds);
        while (clock_type::now() < until) drain(10);
    }
    // Waits until the program has the terminal in its key modes (no line editing, no echo).
    bool wait_key_modes() {
        auto until = clock_type::now() + patience;
        termios t;
        while (tcgetattr(slave_, &t) == 0 && (t.c_lflag & ICANON)) {
            if (clock_type::now() > until) return false;
            drain(10);
        }
        return true;
    }
    void hang_up() { // the terminal goes away: its master side is closed
        close(master_);
        master_ = -1;
    }
    void send(int signal) { kill(child_, signal); }

    // The wait status, or -1 when the program did not end within the bound (it is stopped).
    int end_status() {
        auto until = clock_type::now() + patience;
        int status = 0;
        while (waitpid(child_, &status, WNOHANG) == 0) {
            if (clock_type::now() > until) {
                kill(child_, SIGKILL);
                waitpid(child_, nullptr, 0);
                child_ = -1;
                return -1;
            }
            drain(10);
        }
        child_ = -1;
        return status;
    }

    void expect_modes_as_at_start() const {
        termios t;
        ASSERT_EQ(tcgetattr(slave_, &t), 0);
        EXPECT_EQ(t.c_lflag, start_modes_.c_lflag) << "local modes";
        EXPECT_EQ(t.c_iflag, start_modes_.c_iflag) << "input modes";
        EXPECT_EQ(t.c_oflag, start_modes_.c_oflag) << "output modes";
        EXPECT_EQ(t.c_cc[VMIN], start_modes_.c_cc[VMIN]);
        EXPECT_EQ(t.c_cc[VTIME], start_modes_.c_cc[VTIME]);
    }
    const std::string& output() const { return output_; }

  private:
    void drain(int timeout_ms) {
        if (master_ < 0) {
            usleep(unsigned(timeout_ms) * 1000);
            return;
        }
        pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return;
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) output_.append(buffer, size_t(n));
        else usleep(unsigned(timeout_ms) * 1000); // the program's side is closed: EIO
    }

    int master_ = -1, slave_ = -1;
    pid_t child_ = -1;
    termios start_modes_{};
    std::string output_;
};

// vornal with Enter at every question, into its display run.
inline void start_vornal_display(on_terminal& t, const scratch_folder& folder,
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
    prepare_run_folder(folder.path(), "vornal");
    ASSERT_TRUE(t.start(folder.path(), built_program("vornal"), env));
    for (const char* prompt : {"(160-40000)", "(1/0)", "(0-7)", "in Hertz"}) {
        ASSERT_TRUE(t.wait_for(prompt)) << t.output();
        t.type("\n");
    }
    ASSERT_TRUE(t.wait_for("tms320 loaded")) << t.output();
    t.let_run(300);
}

// avgspec through its questions and the reference, into its averaging loop.
inline void start_avgspec_loop(on_terminal& t, const scratch_folder& folder,
                        const std::vector<std::pair<std::string, std::string>>& env = {}) {
    prepare_run_folder(folder.path(), "avgspec");
    ASSERT_TRUE(t.start(folder.path(), built_program("avgspec"), env));
    ASSERT_TRUE(t.wait_for("sample rate in Hz")) << t.output();
    t.type("5000\n");
    ASSERT_TRUE(t.wait_for("reference spectrum?")) << t.output();
    t.type("2\n");
    ASSERT_TRUE(t.wait_for("Hit any character when ready")) << t.output();
    t.type("x");
    ASSERT_TRUE(t.wait_for("each displayed spectrum?")) << t.output();
    size_t asked = t.output().size();
    t.type("1\n");
    ASSERT_TRUE(t.wait_for("\x1b[=6h", asked)) << t.output(); // the loop's graphics screen
    t.let_run(300);
}

// A virtual X server of the test's own (a free display number, said by -displayfd).
class x_server {
  public:
    x_server() {
        int numbers[2];
        if (pipe(numbers) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(numbers[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(numbers[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(numbers[1]);
        std::string number;
        auto until = clock_type::now() + patience;
        while (number.find('\n') == std::string::npos && clock_type::now() < until) {
            pollfd p = {numbers[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(numbers[0], &c, 1) != 1) break;
            number += c;
        }
        close(numbers[0]);
        // Appended rather than prefixed: GCC 12 at -O3 reports a false overlap (-Wrestrict) in
        // the inlined operator+(const char*, std::string&&).
        if (number.find('\n') != std::string::npos)
            name_ = std::string(":").append(std::to_string(std::stoi(number)));
        if (!name_.empty()) x_ = XOpenDisplay(name_.c_str());
    }
    ~x_server() {
        if (x_) XCloseDisplay(x_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return x_ != nullptr; }
    const std::string& name() const { return name_; }
    Display* display() const { return x_; }
    // The server ends (by the signal given) while its clients still talk to it.
    void end(int signal) {
        if (x_) XCloseDisplay(x_);
        x_ = nullptr;
        if (pid_ > 0) {
            kill(pid_, signal);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    // The top-level window whose title holds title, mapped (0 after the bound).
    Window find(const char* title) {
        auto until = clock_type::now() + patience;
        while (clock_type::now() < until) {
            Window root, parent, *children = nullptr, found = 0;
            unsigned count = 0;
            XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count);
            for (unsigned i = 0; i < count && !found; ++i) {
                char* name = nullptr;
                XWindowAttributes a;
                if (XFetchName(x_, children[i], &name) && name) {
                    if (std::strstr(name, title) && XGetWindowAttributes(x_, children[i], &a) &&
                        a.map_state == IsViewable)
                        found = children[i];
                    XFree(name);
                }
            }
            if (children) XFree(children);
            if (found) return found;
            usleep(20000);
        }
        return 0;
    }
    // Closing the window, as a window manager asks a program to.
    void close_window(Window w) {
        XEvent close = {};
        close.xclient.type = ClientMessage;
        close.xclient.window = w;
        close.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = long(XInternAtom(x_, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_, w, False, NoEventMask, &close);
        XFlush(x_);
    }

  private:
    pid_t pid_ = -1;
    std::string name_;
    Display* x_ = nullptr;
};
} // namespace
