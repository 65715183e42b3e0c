// The window (SDL2): the PC's monitor, every mode at 4:3, presented at the program's poll
// points.
#include "monitor/window/window.h"
#include "clock/clock.h"

#include "pc/key_codes.h"
#include "pc/keyboard.h"
#include "machine.h"
#include "pc/screen.h"
#include "monitor/window/window_x11.h"
#include "monitor/record/monitor_keys.h"
#include "monitor/record/recorder.h"

#include <SDL.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
constexpr uint64_t frame_ns = 1000000000ull / 60; // at most 60 presentations a second
constexpr uint64_t events_ns = 5000000ull;         // window events taken at least this often

constexpr int minimum_width = 640, minimum_height = 480; // one whole scale step

SDL_Window* window = nullptr;
bool typable = false; // keys can be typed into the window
bool display_open = false;     // a display server answered
bool display_required = false; // PC_DISPLAY=window
bool dirty = false; // exposed or resized: the picture must be drawn again
uint64_t presented_generation = 0;
int presented_phase = 0; // the text screen's blinking as presented
uint64_t last_present = 0, last_events = 0;
std::string title_recording; // the recording the window's title names ("" none)
bool presented_once = false;
std::vector<uint32_t> picture;       // the screen now
// What the window surface shows: the picture, its size and where it was placed. Only what
// differs from it is scaled and sent to the display server again.
std::vector<uint32_t> shown_picture;
int shown_width = 0, shown_height = 0;
SDL_Rect shown_place = {0, 0, 0, 0};
SDL_Surface* shown_surface = nullptr;
std::vector<SDL_Rect> present_rects;

uint64_t now_ns() { return uint64_t(host_clock_ns()); }

// The screen is shown at 4:3 whatever its lines: 640 x 350 and 640 x 200 both as 640 x 480
// units, integer-scaled when the window is large enough, fitted otherwise.
SDL_Rect picture_place(int out_w, int out_h, int width) {
    int unit_w = width, unit_h = width * 3 / 4;
    SDL_Rect r;
    int k = std::min(out_w / unit_w, out_h / unit_h);
    if (k >= 1) {
        r.w = unit_w * k;
        r.h = unit_h * k;
    } else if (out_w * 3 <= out_h * 4) {
        r.w = out_w;
        r.h = out_w * 3 / 4;
    } else {
        r.h = out_h;
        r.w = out_h * 4 / 3;
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

// Scales the source rectangle (x0..x1, y0..y1) of the picture into the surface, nearest
// neighbour: surface column dx shows picture column dx * w / place.w. Returns the surface
// rectangle it covered.
SDL_Rect scale_into(SDL_Surface* surface, const SDL_Rect& place, int w, int h, int x0, int x1,
                    int y0, int y1) {
    auto first_of = [](int source, int out, int in) { return (source * out + in - 1) / in; };
    int dx0 = first_of(x0, place.w, w), dx1 = first_of(x1 + 1, place.w, w);
    int dy0 = first_of(y0, place.h, h), dy1 = first_of(y1 + 1, place.h, h);
    SDL_Rect r = {place.x + dx0, place.y + dy0, dx1 - dx0, dy1 - dy0};
    const SDL_PixelFormat* f = surface->format;
    bool direct = f->format == SDL_PIXELFORMAT_RGB888 || f->format == SDL_PIXELFORMAT_ARGB8888;
    uint32_t opaque = f->format == SDL_PIXELFORMAT_ARGB8888 ? 0xFF000000u : 0;
    uint32_t last_rgb = 0, last_mapped = SDL_MapRGB(f, 0, 0, 0);
    for (int dy = dy0; dy < dy1; ++dy) {
        const uint32_t* row = picture.data() + size_t(dy * h / place.h) * size_t(w);
        uint8_t* out = static_cast<uint8_t*>(surface->pixels) +
                       size_t(place.y + dy) * size_t(surface->pitch) +
                       size_t(place.x + dx0) * f->BytesPerPixel;
        for (int dx = dx0; dx < dx1; ++dx, out += f->BytesPerPixel) {
            uint32_t rgb = row[dx * w / place.w];
            uint32_t pixel = rgb | opaque;
            if (!direct) {
                if (rgb != last_rgb) {
                    last_rgb = rgb;
                    last_mapped = SDL_MapRGB(f, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
                }
                pixel = last_mapped;
            }
            switch (f->BytesPerPixel) {
            case 4: std::memcpy(out, &pixel, 4); break;
            case 2: {
                uint16_t p16 = uint16_t(pixel);
                std::memcpy(out, &p16, 2);
                break;
            }
            case 3: std::memcpy(out, &pixel, 3); break; // little-endian hosts
            default: *out = uint8_t(pixel); break;
            }
        }
    }
    return r;
}

// The picture into the window surface: everything after an exposure, a resize or a new mode,
// otherwise only the bands of lines that changed, each as wide as its changes.
void present(uint64_t now) {
    int w = screen_width(), h = screen_height();
    if (w <= 0 || h <= 0) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    picture.resize(size_t(w) * size_t(h));
    presented_generation = screen_generation();
    presented_phase = screen_blink_phase();
    screen_picture_at(picture.data(), presented_phase);
    SDL_Rect place = picture_place(surface->w, surface->h, w);
    bool whole = dirty || !presented_once || surface != shown_surface || w != shown_width ||
                 h != shown_height || !SDL_RectEquals(&place, &shown_place);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    std::vector<SDL_Rect>& rects = present_rects;
    rects.clear();
    if (whole) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        scale_into(surface, place, w, h, 0, w - 1, 0, h - 1);
    } else {
        // Bands of consecutive changed lines, each with the columns that changed in it.
        int band_top = -1, band_left = w, band_right = -1;
        for (int y = 0; y <= h; ++y) {
            int left = w, right = -1;
            if (y < h) {
                const uint32_t* now_row = picture.data() + size_t(y) * size_t(w);
                const uint32_t* was_row = shown_picture.data() + size_t(y) * size_t(w);
                if (std::memcmp(now_row, was_row, size_t(w) * 4) != 0) {
                    for (left = 0; now_row[left] == was_row[left]; ++left) {
                    }
                    for (right = w - 1; now_row[right] == was_row[right]; --right) {
                    }
                }
            }
            if (right >= 0) {
                if (band_top < 0) band_top = y;
                band_left = std::min(band_left, left);
                band_right = std::max(band_right, right);
            } else if (band_top >= 0) {
                SDL_Rect r = scale_into(surface, place, w, h, band_left, band_right, band_top, y - 1);
                if (r.w > 0 && r.h > 0) rects.push_back(r);
                band_top = -1;
                band_left = w;
                band_right = -1;
            }
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) SDL_UpdateWindowSurface(window);
    else if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window, rects.data(), int(rects.size()));
    shown_picture.swap(picture);
    shown_width = w;
    shown_height = h;
    shown_place = place;
    shown_surface = surface;
    dirty = false;
    presented_once = true;
    last_present = now;
}

void key_pressed(const SDL_Keysym& k) {
    bool shift = k.mod & KMOD_SHIFT, ctrl = k.mod & KMOD_CTRL, alt = k.mod & KMOD_ALT;
    if (k.sym >= SDLK_F1 && k.sym <= SDLK_F10) {
        keyboard_push(function_key(int(k.sym - SDLK_F1) + 1, shift, ctrl, alt));
        return;
    }
    // The host's own keys: the PC's keyboard had no F11 or F12.
    if (k.sym == SDLK_F11 || k.sym == SDLK_F12) {
        if (k.sym == SDLK_F11) monitor_key_snapshot();
        else monitor_key_record();
        return;
    }
    switch (k.sym) {
    case SDLK_RETURN: case SDLK_KP_ENTER: keyboard_push(13); return;
    case SDLK_ESCAPE: keyboard_push(27); return;
    case SDLK_BACKSPACE: keyboard_push(8); return;
    case SDLK_TAB: keyboard_push(shift ? uint16_t(key_extended | 0x0F) : uint16_t(9)); return;
    case SDLK_UP: keyboard_push(key_up); return;
    case SDLK_DOWN: keyboard_push(key_down); return;
    case SDLK_LEFT: keyboard_push(key_left); return;
    case SDLK_RIGHT: keyboard_push(key_right); return;
    case SDLK_HOME: keyboard_push(key_home); return;
    case SDLK_END: keyboard_push(key_end); return;
    case SDLK_PAGEUP: keyboard_push(key_pgup); return;
    case SDLK_PAGEDOWN: keyboard_push(key_pgdn); return;
    case SDLK_INSERT: keyboard_push(key_insert); return;
    case SDLK_DELETE: keyboard_push(key_delete); return;
    default: break;
    }
    // The keypad without Num Lock is the cursor block.
    if (!(k.mod & KMOD_NUM)) {
        switch (k.sym) {
        case SDLK_KP_8: keyboard_push(key_up); return;
        case SDLK_KP_2: keyboard_push(key_down); return;
        case SDLK_KP_4: keyboard_push(key_left); return;
        case SDLK_KP_6: keyboard_push(key_right); return;
        case SDLK_KP_7: keyboard_push(key_home); return;
        case SDLK_KP_1: keyboard_push(key_end); return;
        case SDLK_KP_9: keyboard_push(key_pgup); return;
        case SDLK_KP_3: keyboard_push(key_pgdn); return;
        case SDLK_KP_0: keyboard_push(key_insert); return;
        case SDLK_KP_PERIOD: keyboard_push(key_delete); return;
        default: break;
        }
    }
    // Ctrl and a letter give the control characters; Ctrl C is the interrupt key. Other
    // printable keys arrive as text.
    if (ctrl && !alt && k.sym >= SDLK_a && k.sym <= SDLK_z)
        keyboard_push(k.sym == SDLK_c ? key_interrupt : uint16_t(k.sym - SDLK_a + 1));
}

void take_events(uint64_t now) {
    last_events = now;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: machine_interrupt(); // closing the window
        case SDL_KEYDOWN:
            // A held F12 starts and stops once, not on every repeat.
            if (!(e.key.repeat && e.key.keysym.sym == SDLK_F12)) key_pressed(e.key.keysym);
            break;
        case SDL_TEXTINPUT:
            for (const char* c = e.text.text; *c; ++c) {
                unsigned char ch = static_cast<unsigned char>(*c);
                if (ch >= ' ' && ch < 0x7F) keyboard_push(ch);
            }
            break;
        case SDL_SYSWMEVENT: window_x11_event(e.syswm.msg); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) machine_interrupt();
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                e.window.event == SDL_WINDOWEVENT_SHOWN)
                dirty = true;
            break;
        default: break;
        }
    }
}

// The largest 640 x 480 multiple that fits the desktop, at least one.
void initial_size(int& w, int& h) {
    int k = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        int fit = std::min(usable.w / 640, (usable.h - 32) / 480); // room for a title bar
        if (fit > k) k = fit;
    }
    w = 640 * k;
    h = 480 * k;
}

// SDL would fall back to its offscreen driver when no server answers: only the servers
// named in the environment are asked, unless SDL_VIDEODRIVER names the driver itself.
bool open_display() {
    if (std::getenv("SDL_VIDEODRIVER")) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const char* drivers[2] = {std::getenv("WAYLAND_DISPLAY") ? "wayland" : nullptr,
                              std::getenv("DISPLAY") ? "x11" : nullptr};
    for (const char* driver : drivers) {
        if (!driver) continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    if (!drivers[0] && !drivers[1]) SDL_SetError("DISPLAY and WAYLAND_DISPLAY are unset");
    return false;
}

[[noreturn]] void no_window(const char* what) {
    machine_setting_error("PC_DISPLAY", "window: %s (%s)", what, SDL_GetError());
}
} // namespace

void window_setup() {
    window_shutdown();
    const char* setting = std::getenv("PC_DISPLAY");
    bool required = false;
    if (setting == nullptr || std::strcmp(setting, "auto") == 0) {
        // Without any display server named there is nothing to ask.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
            !std::getenv("SDL_VIDEODRIVER"))
            return;
    } else if (std::strcmp(setting, "window") == 0) {
        required = true;
    } else if (std::strcmp(setting, "none") == 0 || std::strcmp(setting, "terminal") == 0) {
        return;
    } else {
        machine_setting_error("PC_DISPLAY", "\"%s\" is not auto, window, terminal or none",
                              setting);
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // the interrupt key is the machine's
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (!open_display()) {
        if (required) no_window("no display server answers");
        return;
    }
    // The offscreen and dummy drivers (chosen by SDL_VIDEODRIVER) show nothing to type into.
    const char* driver = SDL_GetCurrentVideoDriver();
    typable = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    // The picture is scaled here and sent to an X server as it is, band by band of what
    // changed: no OpenGL (a software one, where there is no GPU, costs most of a core and
    // ninety megabytes) stands between. Wayland has no such path; SDL chooses there.
    if (driver && std::strcmp(driver, "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    display_open = true;
    display_required = required;
}

namespace {
// The window is made at the first poll point, which the program's first output or mode set
// reaches, and stays up in every mode until the end: a program that never shows anything
// (the loader) costs the display server nothing but the connection.
bool window_ready() {
    if (window) return true;
    if (!display_open) return false;
    int w, h;
    initial_size(w, h);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); // the window destroyed from outside
    title_recording.clear(); // a new window's title is the program's name
    window = SDL_CreateWindow(machine_program_name(), SDL_WINDOWPOS_CENTERED,
                              SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_RESIZABLE);
    if (!window) {
        if (display_required) no_window("cannot open a window");
        window_shutdown();
        return false;
    }
    // Smaller, the picture would scale by a fraction and garble the text.
    SDL_SetWindowMinimumSize(window, minimum_width, minimum_height);
    window_x11_watch(window);
    SDL_StartTextInput();
    dirty = true;
    presented_once = false;
    last_present = last_events = 0;
    return true;
}

// Whether a changed screen waits to be shown.
bool screen_changed() {
    return dirty || !presented_once || screen_generation() != presented_generation ||
           screen_blink_phase() != presented_phase;
}

// During a recording the title carries a mark and the file's name, so it is never made
// unawares; the picture itself is left as the program drew it.
void mark_recording() {
    const std::string& recording = recorder_recording_path();
    if (recording == title_recording) return;
    title_recording = recording;
    std::string title = machine_program_name();
    if (!recording.empty()) title += " \u25CF REC " + recording.substr(recording.rfind('/') + 1);
    SDL_SetWindowTitle(window, title.c_str());
}
} // namespace

void window_poll() {
    if (!window_ready()) return;
    mark_recording();
    uint64_t now = now_ns();
    if (now - last_events >= events_ns) take_events(now);
    if (screen_changed() && now - last_present >= frame_ns) present(now);
}

void window_present_now() {
    if (!window_ready()) return;
    take_events(now_ns());
    if (!screen_changed()) return;
    uint64_t now = now_ns();
    if (now - last_present < frame_ns) {
        uint64_t rest = frame_ns - (now - last_present);
        struct timespec pause = {0, long(rest)};
        nanosleep(&pause, nullptr);
        now = now_ns();
    }
    present(now);
}

void window_shutdown() {
    window_x11_forget();
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    shown_surface = nullptr;
    shown_width = shown_height = 0;
    if (display_open) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    display_open = false;
}

bool window_shown() { return window && typable; }

bool window_is_monitor() { return display_open; }

bool window_typable() { return display_open && typable; }

int window_wait_ms() {
    if (!window) return -1;
    if (screen_changed()) return 1 + int(frame_ns / 1000000); // due at the next frame
    // Without the connection's descriptor a wait cannot wake on the window's events.
    return screen_blink_wait_ms(window_x11_connection() >= 0 ? 250 : 20) + 1;
}

int window_connection() { return window ? window_x11_connection() : -1; }

void window_take_events() {
    if (window) take_events(now_ns());
}
