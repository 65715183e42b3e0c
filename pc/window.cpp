// The window (SDL2): the graphics screen at 4:3, presented at the program's poll points.
#include "pc/window.h"

#include "pc/key_codes.h"
#include "pc/machine.h"
#include "pc/screen.h"

#include <SDL.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {
constexpr uint64_t frame_ns = 1000000000ull / 60; // at most 60 presentations a second
constexpr uint64_t events_ns = 5000000ull;         // window events taken at least this often

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
int texture_width = 0, texture_height = 0;
bool shown = false;
bool typable = false; // keys can be typed into the window
bool display_open = false;     // a display server answered
bool display_required = false; // PC_DISPLAY=window
bool dirty = false; // exposed or resized: the picture must be drawn again
uint64_t presented_generation = 0;
uint64_t last_present = 0, last_events = 0;
bool presented_once = false;
std::vector<uint32_t> picture;

uint64_t now_ns() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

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

void present(uint64_t now) {
    int w = screen_width(), h = screen_height();
    if (w <= 0 || h <= 0) return;
    if (!texture || texture_width != w || texture_height != h) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                    SDL_TEXTUREACCESS_STREAMING, w, h);
        texture_width = w;
        texture_height = h;
        if (!texture) return;
    }
    picture.resize(size_t(w) * size_t(h));
    presented_generation = screen_generation();
    screen_picture(picture.data());
    SDL_UpdateTexture(texture, nullptr, picture.data(), w * 4);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    SDL_Rect place = picture_place(out_w, out_h, w);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &place);
    SDL_RenderPresent(renderer);
    dirty = false;
    presented_once = true;
    last_present = now;
}

void key_pressed(const SDL_Keysym& k) {
    bool shift = k.mod & KMOD_SHIFT, ctrl = k.mod & KMOD_CTRL, alt = k.mod & KMOD_ALT;
    if (k.sym >= SDLK_F1 && k.sym <= SDLK_F10) {
        key_arrived(function_key(int(k.sym - SDLK_F1) + 1, shift, ctrl, alt));
        return;
    }
    switch (k.sym) {
    case SDLK_RETURN: case SDLK_KP_ENTER: key_arrived(13); return;
    case SDLK_ESCAPE: key_arrived(27); return;
    case SDLK_BACKSPACE: key_arrived(8); return;
    case SDLK_TAB: key_arrived(shift ? uint16_t(key_extended | 0x0F) : uint16_t(9)); return;
    case SDLK_UP: key_arrived(key_up); return;
    case SDLK_DOWN: key_arrived(key_down); return;
    case SDLK_LEFT: key_arrived(key_left); return;
    case SDLK_RIGHT: key_arrived(key_right); return;
    case SDLK_HOME: key_arrived(key_home); return;
    case SDLK_END: key_arrived(key_end); return;
    case SDLK_PAGEUP: key_arrived(key_pgup); return;
    case SDLK_PAGEDOWN: key_arrived(key_pgdn); return;
    case SDLK_INSERT: key_arrived(key_insert); return;
    case SDLK_DELETE: key_arrived(key_delete); return;
    default: break;
    }
    // The keypad without Num Lock is the cursor block.
    if (!(k.mod & KMOD_NUM)) {
        switch (k.sym) {
        case SDLK_KP_8: key_arrived(key_up); return;
        case SDLK_KP_2: key_arrived(key_down); return;
        case SDLK_KP_4: key_arrived(key_left); return;
        case SDLK_KP_6: key_arrived(key_right); return;
        case SDLK_KP_7: key_arrived(key_home); return;
        case SDLK_KP_1: key_arrived(key_end); return;
        case SDLK_KP_9: key_arrived(key_pgup); return;
        case SDLK_KP_3: key_arrived(key_pgdn); return;
        case SDLK_KP_0: key_arrived(key_insert); return;
        case SDLK_KP_PERIOD: key_arrived(key_delete); return;
        default: break;
        }
    }
    // Ctrl and a letter give the control characters; Ctrl C is the interrupt key. Other
    // printable keys arrive as text.
    if (ctrl && !alt && k.sym >= SDLK_a && k.sym <= SDLK_z)
        key_arrived(k.sym == SDLK_c ? key_interrupt : uint16_t(k.sym - SDLK_a + 1));
}

void take_events(uint64_t now) {
    last_events = now;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: machine_interrupt(); // closing the window
        case SDL_KEYDOWN: key_pressed(e.key.keysym); break;
        case SDL_TEXTINPUT:
            for (const char* c = e.text.text; *c; ++c) {
                unsigned char ch = static_cast<unsigned char>(*c);
                if (ch >= ' ' && ch < 0x7F) key_arrived(ch);
            }
            break;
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
    } else if (std::strcmp(setting, "none") == 0) {
        return;
    } else {
        machine_setting_error("PC_DISPLAY", "\"%s\" is not auto, window or none", setting);
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // the interrupt key is the machine's
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (!open_display()) {
        if (required) no_window("no display server answers");
        return;
    }
    // The offscreen and dummy drivers (chosen by SDL_VIDEODRIVER) show nothing to type into.
    const char* driver = SDL_GetCurrentVideoDriver();
    typable = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    display_open = true;
    display_required = required;
}

namespace {
// The window itself is made when a graphics screen is first set: a program that never shows
// one (the loader) costs the display server nothing but the connection.
bool window_ready() {
    if (window) return true;
    if (!display_open || !screen_is_graphics()) return false;
    int w, h;
    initial_size(w, h);
    window = SDL_CreateWindow(machine_program_name(), SDL_WINDOWPOS_CENTERED,
                              SDL_WINDOWPOS_CENTERED, w, h,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!window || !renderer) {
        if (display_required) no_window("cannot open a window");
        window_shutdown();
        return false;
    }
    SDL_SetWindowMinimumSize(window, 160, 120);
    SDL_StartTextInput();
    shown = false;
    dirty = true;
    presented_once = false;
    last_present = last_events = 0;
    return true;
}

// Shows or hides the window with the mode; true when a changed screen waits to be shown.
bool follow_the_screen() {
    bool graphics = screen_is_graphics();
    if (graphics != shown) {
        shown = graphics;
        if (shown) {
            SDL_ShowWindow(window);
            dirty = true;
        } else {
            SDL_HideWindow(window);
        }
    }
    return shown && (dirty || !presented_once || screen_generation() != presented_generation);
}
} // namespace

void window_poll() {
    if (!window_ready()) return;
    uint64_t now = now_ns();
    if (now - last_events >= events_ns) take_events(now);
    if (follow_the_screen() && now - last_present >= frame_ns) present(now);
}

void window_present_now() {
    if (!window_ready()) return;
    take_events(now_ns());
    if (!follow_the_screen()) return;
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
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    texture_width = texture_height = 0;
    shown = false;
    if (display_open) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    display_open = false;
}

bool window_shown() { return window && shown && typable; }

void window_take_keys() {
    if (window) take_events(now_ns());
}
