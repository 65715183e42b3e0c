// Xlib's own handling of a lost server or a failed request is to print and call exit; the
// exit handlers would then close the window over the dead connection, and Xlib spins there.
// Here a lost connection, or the window destroyed by another client (a BadWindow for it, or
// its DestroyNotify), ends the run at once without another request.
#include "host/monitor/window_x11.h"

#include "host/start.h"
#include "machine.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <cstdio>
#include <cstdlib>

namespace {
Display* display = nullptr;
Window x_window = 0;
char server_name[64] = "";

[[noreturn]] void server_lost() {
    char what[128];
    std::snprintf(what, sizeof what, "the connection to the display server %s was lost",
                  server_name);
    machine_monitor_lost(what);
}

int on_io_error(Display*) { server_lost(); }

#ifdef HAVE_X_IO_ERROR_EXIT_HANDLER
void on_io_error_exit(Display*, void*) { server_lost(); }
#endif

// Every other failed request is one of the display library's own, harmless to the run.
int on_error(Display*, XErrorEvent* error) {
    if (x_window && error->resourceid == x_window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
        machine_monitor_lost("the window was destroyed by another program");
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
}

void window_x11_event(const SDL_SysWMmsg* message) {
    if (!message || message->subsystem != SDL_SYSWM_X11 || !x_window) return;
    const XEvent& event = message->msg.x11.event;
    if (event.type == DestroyNotify && event.xdestroywindow.window == x_window)
        machine_monitor_lost("the window was destroyed by another program");
}

int window_x11_connection() { return display ? ConnectionNumber(display) : -1; }

void window_x11_forget() {
    x_window = 0;
    display = nullptr;
}
