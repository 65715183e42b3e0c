// A virtual X server (Xvfb) of the test's own, on a free display number, with a connection
// of the test's for looking at the windows there.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
// After GoogleTest: Xlib's macros (None, Bool, Status) would clash with its names.
#include <X11/Xlib.h>

class x_server {
  public:
    explicit x_server(const char* screen = "1280x1024x24"); // width x height x depth
    ~x_server();
    x_server(const x_server&) = delete;
    x_server& operator=(const x_server&) = delete;

    bool running() const { return x_ != nullptr; }
    const std::string& name() const { return name_; } // ":N"
    pid_t pid() const { return pid_; }                 // the server's process (-1 when none)
    Display* display() const { return x_; }
    // The server ends (by the signal given) while its clients still talk to it.
    void end(int signal);

    // The top-level window whose title holds title, mapped (0 after the bound).
    Window find(const char* title);
    // Closing the window, as a window manager asks a program to.
    void close_window(Window w);

  private:
    pid_t pid_ = -1;
    std::string name_;
    Display* x_ = nullptr;
};

// xdotool with the arguments given, on this server; a failure is fatal to the test.
void xdotool(const x_server& server, const std::string& arguments);
