/*
 * Forks an Xvfb, learns its display number through a pipe and opens an Xlib connection to it,
 * through which windows are found and asked to close. A failed start leaves that connection null,
 * so running() must hold before find() or close_window() is called, and neither may follow end().
 * xdotool() needs only the display's name.
 */
#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {
using clock_type = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(30); // a bound for failures, not a pace
} // namespace

x_server::x_server(const char* screen) {
    int numbers[2];
    if (pipe(numbers) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(numbers[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // -displayfd: the server takes a free display number and says which.
        std::string fd = std::to_string(numbers[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        // _exit leaves the test's exit handlers and buffered output, which the fork copied,
        // untouched.
        _exit(127);
    }
    // With the parent's copy of the write end open, the read below would never see end of file if
    // Xvfb died early.
    close(numbers[1]);
    std::string number;
    auto until = clock_type::now() + patience;
    // The newline shows that the number is complete: "99\n" becomes ":99", while "9" alone could
    // be half of it. End of file before it leaves the name empty and no display is opened.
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

x_server::~x_server() {
    // Closed while the server still lives: by default Xlib ends the whole process when it finds
    // its connection broken.
    if (x_) XCloseDisplay(x_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void x_server::end(int signal) {
    if (x_) XCloseDisplay(x_);
    x_ = nullptr;
    if (pid_ > 0) {
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
    }
    // With both members reset, the destructor has nothing left to close or signal.
    pid_ = -1;
}

// Looks through the root's direct children every 20 ms, since a program may map its window late.
// Any part of the title matches, and the first viewable match is taken.
Window x_server::find(const char* title) {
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

void x_server::close_window(Window w) {
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = w;
    close.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(x_, w, False, NoEventMask, &close);
    // Xlib only queues the event; without the flush it could stay in the test's buffer.
    XFlush(x_);
}

void xdotool(const x_server& server, const std::string& arguments) {
    // A shell runs this, so arguments must carry its own quoting.
    std::string command = "DISPLAY=" + server.name() + " xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}
