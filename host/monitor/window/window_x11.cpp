// Xlib's own handling of a lost server or a failed request is to print and call exit; the
// exit handlers would then close the window over the dead connection, and Xlib spins there.
// Here a lost connection, or the window destroyed by another client (a BadWindow for it, or
// its DestroyNotify), ends the run at once without another request. A server that goes
// between the library's wait for the socket and its write is a broken pipe (SIGPIPE) first:
// that write is let fail, and the library reports the loss as any other.
#include "monitor/window/window_x11.h"

#include "run_end/run_end.h"
#include "machine.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/stat.h>

namespace {
Display* display = nullptr;
Window x_window = 0;
char server_name[64] = "";
// The connection's socket, kept past window_x11_forget: the orderly end still talks to the
// server. Its device and inode tell it from a later file given the same descriptor.
int connection = -1;
dev_t connection_device = 0;
ino_t connection_inode = 0;
struct sigaction previous_broken_pipe;

[[noreturn]] void server_lost() {
    char what[128];
    std::snprintf(what, sizeof what, "the connection to the display server %s was lost",
                  server_name);
    run_end_monitor_lost(what);
}

int on_io_error(Display*) { server_lost(); }

#ifdef HAVE_X_IO_ERROR_EXIT_HANDLER
void on_io_error_exit(Display*, void*) { server_lost(); }
#endif

// The display server's side of the socket is closed: a write there is what broke.
bool connection_hung_up() {
    struct stat s;
    if (connection < 0 || fstat(connection, &s) != 0 || s.st_dev != connection_device ||
        s.st_ino != connection_inode)
        return false;
    pollfd p = {connection, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR));
}

// A broken pipe anywhere else (standard output closed, say) takes its usual course.
void on_broken_pipe(int signal, siginfo_t* info, void* context) {
    if (connection_hung_up()) return; // the write fails with EPIPE: on_io_error follows
    const struct sigaction& before = previous_broken_pipe;
    if (before.sa_flags & SA_SIGINFO) {
        before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler == SIG_DFL) {
        sigaction(SIGPIPE, &before, nullptr);
        raise(SIGPIPE); // delivered once this handler returns
    } else if (before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
    }
}

// Every other failed request is one of the display library's own, harmless to the run.
int on_error(Display*, XErrorEvent* error) {
    if (x_window && error->resourceid == x_window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
        run_end_monitor_lost("the window was destroyed by another program");
    return 0;
}
} // namespace

void window_x11_watch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    display = info.info.x11.display;
    x_window = info.info.x11.window;
    const char* name = std::getenv("DISPLAY");
    std::snprintf(server_name, sizeof server_name, "%s", name ? name : "");
    XSetIOErrorHandler(on_io_error);
#ifdef HAVE_X_IO_ERROR_EXIT_HANDLER
    XSetIOErrorExitHandler(display, on_io_error_exit, nullptr);
#endif
    XSetErrorHandler(on_error);
    struct stat s;
    if (fstat(ConnectionNumber(display), &s) == 0) {
        connection = ConnectionNumber(display);
        connection_device = s.st_dev;
        connection_inode = s.st_ino;
    }
    struct sigaction now, broken_pipe = {};
    sigaction(SIGPIPE, nullptr, &now);
    bool mine = (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == on_broken_pipe;
    if (mine || now.sa_handler == SIG_IGN) return; // ignored: every write just fails
    previous_broken_pipe = now;
    broken_pipe.sa_sigaction = on_broken_pipe;
    broken_pipe.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&broken_pipe.sa_mask);
    sigaction(SIGPIPE, &broken_pipe, nullptr);
}

void window_x11_event(const SDL_SysWMmsg* message) {
    if (!message || message->subsystem != SDL_SYSWM_X11 || !x_window) return;
    const XEvent& event = message->msg.x11.event;
    if (event.type == DestroyNotify && event.xdestroywindow.window == x_window)
        run_end_monitor_lost("the window was destroyed by another program");
}

int window_x11_connection() { return display ? ConnectionNumber(display) : -1; }

void window_x11_forget() {
    x_window = 0;
    display = nullptr;
}
