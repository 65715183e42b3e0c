// Drives the keyboard for the terminal tests. argv[1] is a list of steps:
//   w  read a key and print it ("key 0 59" for an extended key)
//   p  test until a key is waiting, then read it as w does
//   s  as p, with 20 ms of other work between the tests (a live display's pass)
//   t  one key test ("test 0" or "test 1")
//   l  read a line from standard input ("line [text]")
//   r  print "ready"
#include "host/terminal_modes/terminal.h"
#include "pc/keyboard.h"
#include "host/start/entry/machine_start.h"
#include "machine.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
void print_key() {
    int c = read_key();
    if (c == 0)
        std::printf("key 0 %d\n", read_key());
    else
        std::printf("key %d\n", c);
}
} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    machine_start("key_probe");
    for (const char* step = argc > 1 ? argv[1] : ""; *step; ++step) {
        switch (*step) {
        case 'w': print_key(); break;
        case 'p':
            while (!key_waiting()) {}
            print_key();
            break;
        case 's':
            while (!key_waiting()) usleep(20000);
            print_key();
            break;
        case 't': std::printf("test %d\n", key_waiting() ? 1 : 0); break;
        case 'l': {
            char line[200];
            terminal_restore(); // the line modes back, as before a line answer
            if (!std::fgets(line, sizeof line, stdin)) {
                std::printf("line end\n");
                break;
            }
            line[std::strcspn(line, "\n")] = 0;
            std::printf("line [%s]\n", line);
            break;
        }
        case 'r': std::printf("ready\n"); break;
        }
    }
    std::printf("done\n");
    return 0;
}
