// The window presents only the bands of lines that changed: after any series of changes its
// surface must still hold exactly what a whole redraw would put there. The offscreen video
// driver gives a window surface that the test can read.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vornal/ega/ega_hw.h"
#include "vornal/ega/primitives.h"
#include "vornal/ega/text.h"
#include "machine_parts.h"
#include "machine.h"
#include "pc/screen.h"
#include "host/monitor/window/window.h"

namespace {
SDL_Window* the_window() {
    for (Uint32 id = 1; id < 16; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

// Every surface pixel against the picture, nearest neighbour into the 4:3 place, black around.
::testing::AssertionResult surface_shows_the_screen() {
    SDL_Window* window = the_window();
    if (!window) return ::testing::AssertionFailure() << "no window";
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s) return ::testing::AssertionFailure() << "no surface: " << SDL_GetError();
    int w = screen_width(), h = screen_height();
    std::vector<uint32_t> picture(size_t(w) * size_t(h));
    screen_picture(picture.data());
    // The place as the window computes it: the largest 640 x 480 multiple, else fitted.
    int unit_h = w * 3 / 4, k = std::min(s->w / w, s->h / unit_h);
    int pw, ph;
    if (k >= 1) {
        pw = w * k;
        ph = unit_h * k;
    } else if (s->w * 3 <= s->h * 4) {
        pw = s->w;
        ph = s->w * 3 / 4;
    } else {
        ph = s->h;
        pw = s->h * 4 / 3;
    }
    int px = (s->w - pw) / 2, py = (s->h - ph) / 2;
    SDL_LockSurface(s);
    int wrong = 0;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            uint32_t expected = 0;
            if (x >= px && x < px + pw && y >= py && y < py + ph)
                expected = picture[size_t((y - py) * h / ph) * size_t(w) + size_t((x - px) * w / pw)];
            uint32_t raw = 0;
            const uint8_t* at = static_cast<const uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch) +
                                size_t(x) * s->format->BytesPerPixel;
            std::memcpy(&raw, at, s->format->BytesPerPixel);
            uint8_t r, g, b;
            SDL_GetRGB(raw, s->format, &r, &g, &b);
            uint32_t got = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
            if (got != expected && wrong++ < 5)
                result = ::testing::AssertionFailure()
                         << "surface " << x << "," << y << " shows " << std::hex << got
                         << " instead of " << expected;
        }
    SDL_UnlockSurface(s);
    return result;
}
} // namespace

TEST(Presentation, BandsOfChangesLeaveTheSurfaceAsAWholeRedrawWould) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("PC_DISPLAY", "window", 1);
    assemble_machine({.video_mode = 0x10});
    window_setup();
    draw_rectangle(0, 0, 639, 349, 2);
    machine_present_now();
    ASSERT_TRUE(surface_shows_the_screen());

    // A few changes far apart on different lines, then a bar that falls and a text.
    set_pixel(1, 1, 4);
    set_pixel(638, 348, 5);
    for (int y = 100; y < 300; ++y) set_pixel(300, int16_t(y), 1);
    machine_present_now();
    EXPECT_TRUE(surface_shows_the_screen());
    for (int y = 100; y < 200; ++y) set_pixel(300, int16_t(y), 0);
    set_text_cursor(300, 32, 2, 0);
    gprintf("%05d", 12345);
    machine_present_now();
    EXPECT_TRUE(surface_shows_the_screen());

    // A palette change repaints every pixel of its colour; a change and its undoing before
    // the next presentation leave nothing to present.
    set_palette(2, 0x3F);
    set_pixel(320, 175, 9);
    set_pixel(320, 175, 0);
    machine_present_now();
    EXPECT_TRUE(surface_shows_the_screen());

    // Mode 6 is stretched by 2.4 into the same place.
    set_video_mode(6);
    pokeb(0xB800, 80 * 50 + 40, 0xF0);
    machine_present_now();
    EXPECT_TRUE(surface_shows_the_screen());
    pokeb(0xB800, 0x2000 + 80 * 50 + 41, 0x0F);
    machine_present_now();
    EXPECT_TRUE(surface_shows_the_screen());
    window_shutdown();
}
