// A program with a graphics screen, for the window test. It draws in mode 10h, then reads
// keys for ever, printing them ("key 0 59" for an extended key). Keys with a meaning:
//   m  mode 6 with a white block       t  text mode 3       g  mode 10h again
//   d  a blue box, shown at once, then blocks outside the machine until a signal
#include "vornal/ega/ega_hw.h"
#include "vornal/ega/primitives.h"
#include "pc/bios.h"
#include "pc/bus.h"
#include "pc/keyboard.h"
#include "host/start/entry/machine_start.h"
#include "machine.h"

#include <cstdio>
#include <unistd.h>

namespace {
void draw_ega_screen() {
    set_video_mode(0x10);
    fill_box(0, 0, 79, 49, 4);        // red, top left
    fill_box(560, 300, 639, 349, 2);  // green, bottom right
    fill_box(300, 150, 339, 199, 14); // yellow, in the middle
    std::printf("mode 16\n");
}

void draw_cga_screen() {
    bios_set_video_mode(6);
    for (uint16_t row = 100; row < 140; ++row) // white over columns 320..399
        for (uint16_t byte = 40; byte < 50; ++byte)
            pokeb(0xB800, uint16_t((row & 1) * 0x2000 + (row / 2) * 80 + byte), 0xFF);
    std::printf("mode 6\n");
}
} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    machine_start("window_probe");
    draw_ega_screen();
    for (;;) {
        if (!key_waiting()) {
            usleep(2000);
            continue;
        }
        int c = read_key();
        if (c == 0)
            std::printf("key 0 %d\n", read_key());
        else
            std::printf("key %d\n", c);
        if (c == 'm') draw_cga_screen();
        if (c == 'g') draw_ega_screen();
        if (c == 'd') {
            fill_box(0, 0, 79, 49, 1);
            machine_present_now();
            std::printf("drawn\n");
            for (;;) pause();
        }
        if (c == 't') {
            bios_set_video_mode(3);
            machine_poll();
            std::printf("mode 3\n");
        }
    }
}
