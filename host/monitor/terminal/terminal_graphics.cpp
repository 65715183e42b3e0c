// How the terminal draws pictures: the setting, or what the terminal is known to show.
#include "monitor/terminal/terminal_graphics.h"
#include "clock/clock.h"

#include "machine.h"
#include "terminal_modes/terminal.h"

#include <chafa.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
constexpr int reply_ms = 250; // the longest wait for the terminal's answer to a question

enum class choice { automatic, symbols, sixel, kitty };
choice chosen = choice::automatic;

uint64_t now_ns() { return uint64_t(host_clock_ns()); }

enum class symbols_choice { automatic, quadrants, sextants, blocks, ascii };
symbols_choice symbols_chosen = symbols_choice::automatic;
bool fill_chosen = false;

struct answers_record {
    bool asked = false;
    bool sixel = false;     // device attribute 4
    bool truecolor = false; // a 24-bit colour set is reported back as such
};
answers_record answers;

// One SGR report: "1$r" then the colours that the terminal holds now. A terminal of 24-bit
// colour gives back the colour it was set (48:2::1:2:3, 48:2:1:2:3 or 48;2;1;2;3); one
// that maps it to a palette gives back the palette's entry.
bool reports_truecolor(const std::string& report) {
    if (report.compare(0, 3, "1$r") != 0) return false;
    for (const char* form : {"48:2::1:2:3", "48:2:1:2:3", "48;2;1;2;3"})
        if (report.find(form) != std::string::npos) return true;
    return false;
}

// The terminal asked, once: its SGR state after a 24-bit background is set (DECRQSS) and its
// device attributes, whose answer every terminal gives and which ends the wait. The question
// goes to the terminal only when it is also standard input; typed keys met on the way are
// kept.
void ask_terminal() {
    if (answers.asked) return;
    answers.asked = true;
    if (!terminal_same_device(STDIN_FILENO, STDOUT_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp())
        return;
    if (!terminal_begin_reply()) return;
    static const char question[] = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1b[c";
    if (write(STDOUT_FILENO, question, sizeof question - 1) == ssize_t(sizeof question - 1)) {
        std::vector<uint8_t> other, reply;
        uint64_t deadline = now_ns() + uint64_t(reply_ms) * 1000000ull;
        bool done = false;
        while (!done) {
            uint64_t now = now_ns();
            if (now >= deadline) break;
            int b = terminal_reply_byte(int((deadline - now) / 1000000ull) + 1);
            if (b < 0) break;
            if (reply.empty() && b != 0x1B) {
                other.push_back(uint8_t(b));
                continue;
            }
            reply.push_back(uint8_t(b));
            if (reply.size() == 2 && b != '[' && b != 'P') {
                other.insert(other.end(), reply.begin(), reply.end());
                reply.clear();
            } else if (reply.size() > 2 && reply[1] == 'P') {
                // A control string: up to its terminator, ESC backslash.
                if (b == '\\' && reply[reply.size() - 2] == 0x1B) {
                    std::string report(reply.begin() + 2, reply.end() - 2);
                    if (reports_truecolor(report)) answers.truecolor = true;
                    reply.clear();
                } else if (reply.size() > 128) {
                    reply.clear(); // no report of this question: dropped
                }
            } else if (reply.size() > 2 && b >= 0x40 && b <= 0x7E) {
                if (b == 'c' && reply.size() > 3 && reply[2] == '?') {
                    // ESC [ ? 6 2 ; 4 ; ... c
                    std::string fields(reply.begin() + 3, reply.end() - 1);
                    size_t at = 0;
                    while (at <= fields.size()) {
                        size_t end = fields.find(';', at);
                        if (end == std::string::npos) end = fields.size();
                        if (fields.compare(at, end - at, "4") == 0) answers.sixel = true;
                        at = end + 1;
                    }
                    done = true;
                } else {
                    other.insert(other.end(), reply.begin(), reply.end());
                }
                reply.clear();
            } else if (reply.size() > 64 && reply[1] == '[') {
                other.insert(other.end(), reply.begin(), reply.end());
                reply.clear();
            }
        }
        terminal_give_back(other.data(), other.size());
    }
    terminal_restore();
}

bool environment_truecolor() {
    const char* c = std::getenv("COLORTERM");
    return c && (std::strcmp(c, "truecolor") == 0 || std::strcmp(c, "24bit") == 0);
}

bool term_is(const char* prefix) {
    const char* term = std::getenv("TERM");
    return term && std::strncmp(term, prefix, std::strlen(prefix)) == 0;
}

} // namespace

bool terminal_same_device(int a, int b) {
    struct stat sa, sb;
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
    const char* symbols = std::getenv("PC_TERMINAL_SYMBOLS");
    if (symbols == nullptr || std::strcmp(symbols, "auto") == 0) symbols_chosen = symbols_choice::automatic;
    else if (std::strcmp(symbols, "quadrants") == 0) symbols_chosen = symbols_choice::quadrants;
    else if (std::strcmp(symbols, "sextants") == 0) symbols_chosen = symbols_choice::sextants;
    else if (std::strcmp(symbols, "blocks") == 0) symbols_chosen = symbols_choice::blocks;
    else if (std::strcmp(symbols, "ascii") == 0) symbols_chosen = symbols_choice::ascii;
    else
        machine_setting_error("PC_TERMINAL_SYMBOLS",
                              "\"%s\" is not auto, sextants, quadrants, blocks or ascii", symbols);
    const char* fit = std::getenv("PC_TERMINAL_FIT");
    if (fit == nullptr || std::strcmp(fit, "aspect") == 0) fill_chosen = false;
    else if (std::strcmp(fit, "fill") == 0) fill_chosen = true;
    else machine_setting_error("PC_TERMINAL_FIT", "\"%s\" is not aspect or fill", fit);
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
    if (sixel) return terminal_graphics::sixel;
    ask_terminal();
    return answers.sixel ? terminal_graphics::sixel : terminal_graphics::symbols;
}

bool terminal_truecolor() {
    if (environment_truecolor()) return true;
    ask_terminal();
    return answers.truecolor;
}

terminal_symbols terminal_symbols_set() {
    switch (symbols_chosen) {
    case symbols_choice::quadrants: return terminal_symbols::quadrants;
    case symbols_choice::sextants: return terminal_symbols::sextants;
    case symbols_choice::blocks: return terminal_symbols::blocks;
    case symbols_choice::ascii: return terminal_symbols::ascii;
    default: break;
    }
    // Terminals that draw the block symbols themselves, whatever the font.
    const char* program = std::getenv("TERM_PROGRAM");
    if (term_is("xterm-kitty") || term_is("foot") || (program && std::strcmp(program, "WezTerm") == 0))
        return terminal_symbols::sextants;
    return terminal_symbols::quadrants;
}

bool terminal_fill() { return fill_chosen; }
