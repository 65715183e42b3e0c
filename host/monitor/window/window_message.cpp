// A message window drawn with Xlib alone: it must show where the PC's window never opened
// (the run ends before its devices are set up), so it takes nothing of the window's.
#include "monitor/window/window_message.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
constexpr size_t widest = 72; // characters in a line before it is folded
constexpr int margin = 16;

// The display server gone while the message shows: the run ends as it was to.
int on_lost_server(Display*) { std::exit(2); }

// Cuts text at each '\n', then breaks lines over widest. Empty text still gives one empty line,
// and a trailing '\n' gives an empty last one, because the loop also runs with at equal to
// text.size().
std::vector<std::string> folded(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        while (line.size() > widest) {
            // The search may match at index 72 itself, so a 72-character piece followed by a space
            // stays whole. With no space, or just a leading one, the cut is hard: a 100-character
            // word becomes 72 and 28.
            size_t cut = line.rfind(' ', widest);
            if (cut == std::string::npos || cut == 0) cut = widest;
            lines.push_back(line.substr(0, cut));
            // Drops the one space at the cut; after a hard cut nothing is lost.
            line = line.substr(line[cut] == ' ' ? cut + 1 : cut);
        }
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}
} // namespace

bool window_message_show(const char* title, const char* text) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // The handler is process-wide, so the earlier one is kept and put back at the end.
    auto before = XSetIOErrorHandler(on_lost_server);
    std::vector<std::string> lines = folded(text);
    lines.push_back("");
    lines.push_back("Press a key or close this window.");

    int screen = DefaultScreen(display);
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    // Without the font these fallback sizes serve the layout, and the graphics context keeps its
    // default font.
    int advance = font ? font->max_bounds.width : 6;
    int ascent = font ? font->ascent : 10, height = font ? font->ascent + font->descent : 13;
    size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    // For the text "Hi" without the font, the 33-character closing line sets the width: 33 * 6 +
    // 32 = 230 pixels; three lines make 3 * 13 + 32 = 71 high.
    unsigned width = unsigned(int(longest) * advance + 2 * margin);
    unsigned tall = unsigned(int(lines.size()) * height + 2 * margin);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, tall,
                                        1, BlackPixel(display, screen),
                                        WhitePixel(display, screen));
    XStoreName(display, window, title);
    XClassHint class_hint{const_cast<char*>("message"), const_cast<char*>(title)};
    XSetClassHint(display, window, &class_hint);
    // Asks the window manager to send a message on closing; otherwise it may cut the connection,
    // which ends in on_lost_server.
    Atom close = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &close, 1);
    // Chosen before mapping, so that the first Expose, which triggers the drawing, is not missed.
    XSelectInput(display, window, ExposureMask | KeyPressMask | StructureNotifyMask);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, BlackPixel(display, screen));
    if (font) XSetFont(display, gc, font->fid);
    XMapRaised(display, window);

    for (bool done = false; !done;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case Expose:
            // More Expose events follow while count is above zero; the last one redraws
            // everything.
            if (event.xexpose.count != 0) break;
            for (size_t i = 0; i < lines.size(); ++i)
                XDrawString(display, window, gc, margin, margin + ascent + int(i) * height,
                            lines[i].c_str(), int(lines[i].size()));
            break;
        case KeyPress: done = true; break;
        case ClientMessage: done = Atom(event.xclient.data.l[0]) == close; break;
        case DestroyNotify: done = true; break;
        default: break;
        }
    }
    XFreeGC(display, gc);
    if (font) XFreeFont(display, font);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    XSetIOErrorHandler(before);
    return true;
}
