// How the terminal draws pictures: the setting, or what the terminal is known to show.
#include "host/monitor/terminal_graphics.h"
#include "host/clock.h"

#include "machine.h"
#include "host/console/terminal.h"

#include <chafa.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Settles which of three forms pictures are drawn in. terminal_graphics_setting turns the
// environment variable into the choice kept in chosen, and terminal_graphics_form reads it, so the
// setting has to be read first or the form is worked out as for auto. A fixed choice is returned
// at once. The automatic one goes from the cheapest test to the dearest: multiplexer variables,
// libchafa's terminal list, and last a question written to the terminal itself.
extern char** environ;

namespace {
constexpr int reply_ms = 250; // the longest wait for the terminal's answer to a question

enum class choice { automatic, symbols, sixel, kitty };
choice chosen = choice::automatic;

uint64_t now_ns() { return uint64_t(host_clock_ns()); }

// Whether the terminal's device attributes name sixel graphics (attribute 4). The question
// goes to the terminal only when it is also standard input; typed keys met on the way are
// kept.
bool answers_sixel() {
    // A process outside the terminal's foreground group would be stopped by job control on reading
    // from it.
    if (!terminal_same_device(STDIN_FILENO, STDOUT_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp())
        return false;
    if (!terminal_begin_reply()) return false;
    bool sixel = false;
    if (write(STDOUT_FILENO, "\x1b[c", 3) == 3) {
        std::vector<uint8_t> other, reply;
        // One deadline for the whole exchange: typed keys that keep arriving cannot prolong the
        // wait.
        uint64_t deadline = now_ns() + uint64_t(reply_ms) * 1000000ull;
        bool done = false;
        while (!done) {
            uint64_t now = now_ns();
            if (now >= deadline) break;
            // Rounded up, so that a remainder of 0.4 ms waits 1 ms instead of 0.
            int b = terminal_reply_byte(int((deadline - now) / 1000000ull) + 1);
            if (b < 0) break;
            if (reply.empty() && b != 0x1B) {
                other.push_back(uint8_t(b));
                continue;
            }
            reply.push_back(uint8_t(b));
            // ESC with anything but [ after it, such as Alt with a letter, is a key, not the
            // answer.
            if (reply.size() == 2 && b != '[') {
                other.insert(other.end(), reply.begin(), reply.end());
                // A byte from 0x40 to 0x7E ends the sequence. An arrow key, ESC [ A, ends here at
                // its third byte and goes to the kept keys.
                reply.clear();
            } else if (reply.size() > 2 && b >= 0x40 && b <= 0x7E) {
                if (b == 'c' && reply.size() > 3 && reply[2] == '?') {
                    // ESC [ ? 6 2 ; 4 ; ... c
                    std::string fields(reply.begin() + 3, reply.end() - 1);
                    size_t at = 0;
                    while (at <= fields.size()) {
                        size_t end = fields.find(';', at);
                        if (end == std::string::npos) end = fields.size();
                        // Whole fields are compared: in 62;4;22 only the middle one matches, while
                        // 14 or 40 would not.
                        if (fields.compare(at, end - at, "4") == 0) sixel = true;
                        at = end + 1;
                    }
                    done = true;
                } else {
                    other.insert(other.end(), reply.begin(), reply.end());
                }
                reply.clear();
            } else if (reply.size() > 64) {
                other.insert(other.end(), reply.begin(), reply.end());
                reply.clear();
            }
        }
        terminal_give_back(other.data(), other.size());
    }
    // Reached also when the question could not be written, since terminal_begin_reply had already
    // succeeded.
    terminal_restore();
    return sixel;
}

} // namespace

bool terminal_same_device(int a, int b) {
    struct stat sa, sb;
    // st_rdev tells devices apart only for device files, so isatty first rules out pipes and
    // regular files.
    return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev;
}

void terminal_graphics_setting() {
    const char* graphics = std::getenv("PC_TERMINAL_GRAPHICS");
    if (graphics == nullptr || std::strcmp(graphics, "auto") == 0) chosen = choice::automatic;
    else if (std::strcmp(graphics, "symbols") == 0) chosen = choice::symbols;
    else if (std::strcmp(graphics, "sixel") == 0) chosen = choice::sixel;
    else if (std::strcmp(graphics, "kitty") == 0) chosen = choice::kitty;
    else
        machine_setting_error("PC_TERMINAL_GRAPHICS", "\"%s\" is not auto, kitty, sixel or symbols",
                              graphics);
}

terminal_graphics terminal_graphics_form() {
    switch (chosen) {
    case choice::symbols: return terminal_graphics::symbols;
    case choice::sixel: return terminal_graphics::sixel;
    case choice::kitty: return terminal_graphics::kitty;
    default: break;
    }
    // A multiplexer in between passes neither kind of picture on.
    if (std::getenv("TMUX") || std::getenv("STY")) return terminal_graphics::symbols;
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environ);
    bool kitty = info && chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1);
    bool sixel = info && chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS);
    if (info) chafa_term_info_unref(info);
    if (kitty) return terminal_graphics::kitty;
    // The list's word is enough; only a terminal it credits with neither form is asked, and only
    // that one can cost the wait.
    if (sixel || answers_sixel()) return terminal_graphics::sixel;
    return terminal_graphics::symbols;
}
