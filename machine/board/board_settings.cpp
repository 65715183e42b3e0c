// DSPBOARD (the jumpers and the clock) and DSPBOARD_PACE.
#include "board/board_state.h"
#include "pc/bus.h"
#include "machine.h"
#include "setting_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr const char* jumpers_variable = "DSPBOARD";
constexpr const char* pace_variable = "DSPBOARD_PACE";

// Takes one to four hex digits with no prefix or sign. The length limit keeps v within ffffh, so
// the final cast loses nothing, and value is written only on success: a rejected text leaves the
// caller's setting as it was.
bool parse_hex16(const std::string& text, uint16_t& value) {
    if (text.empty() || text.size() > 4) return false;
    uint32_t v = 0;
    for (char c : text) {
        int d = hex_digit_value(c);
        if (d < 0) return false;
        v = v * 16 + uint32_t(d);
    }
    value = uint16_t(v);
    return true;
}

// A range of linear addresses with both ends included.
struct span {
    uint32_t first, last;
    const char* what;
};
// Display memory that the adapter decodes in the modes the analysers use.
constexpr span display_memory[] = {{0xA0000, 0xAFFFF, "the EGA graphics memory"},
                                   {0xB8000, 0xBFFFF, "the text and CGA memory"}};

void check_port(uint16_t port) {
    // The sum is compared in 32 bits so that it cannot wrap. Base fff8 gives exactly 10000h and
    // passes, its last port being ffff; fff9 does not.
    if (uint32_t(port) + board_port_count > 0x10000)
        machine_setting_error(jumpers_variable, "port %x: the board's eight ports would run past ffff",
                              port);
    // The display adapter's registers live at 3b0h-3dfh, and whatever is already on the bus
    // keeps its ports.
    if (port + board_port_count > 0x3B0 && port <= 0x3DF)
        machine_setting_error(jumpers_variable,
                              "port %x: the board's ports %x-%x overlap the display adapter's (3b0-3df)",
                              port, port, port + board_port_count - 1);
    // board_power_on takes the previous board off the bus before it parses, so a second power-on
    // does not find its own old ports here.
    if (bus_ports_claimed(port, board_port_count))
        machine_setting_error(jumpers_variable, "port %x: the ports %x-%x are taken by another device",
                              port, port, port + board_port_count - 1);
}

void check_window(uint16_t segment) {
    // A segment counts 16-byte paragraphs: d000 gives d0000h-d1fffh. The highest segment that fits
    // is fe00, whose window ends at fffffh.
    uint32_t first = uint32_t(segment) << 4;
    uint32_t last = first + board_window_size - 1;
    if (last > 0xFFFFF)
        machine_setting_error(jumpers_variable,
                              "window %x: the 8 KiB window would run past the end of memory (fffffh)",
                              segment);
    // Both ranges include their ends, so touching is allowed: 9e00 ends at 9ffffh and passes,
    // while 9f00 reaches a0fffh and is refused.
    for (const span& d : display_memory)
        if (first <= d.last && last >= d.first)
            machine_setting_error(jumpers_variable,
                                  "window %x: the board's window %05xh-%05xh overlaps display memory "
                                  "(%s, %05xh-%05xh)",
                                  segment, first, last, d.what, d.first, d.last);
}
} // namespace

// Null or empty arguments keep the defaults below. Keys may come in any order, and a repeated key
// takes its last value.
board_settings board_parse_settings(const char* jumpers, const char* pace) {
    board_settings s{0x300, 0xD000, 25e6, false};
    std::string text = jumpers && *jumpers ? jumpers : "";
    size_t at = 0;
    // With <=, a trailing comma yields one more, empty item, which is reported as no setting.
    // Without one, at ends one past the size and the loop stops.
    while (!text.empty() && at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        std::string item = setting_trim(text.substr(at, comma - at));
        at = comma + 1;
        size_t eq = item.find('=');
        std::string key = setting_trim(item.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : setting_trim(item.substr(eq + 1));
        if (eq == std::string::npos || (key != "port" && key != "window" && key != "clock"))
            machine_setting_error(jumpers_variable,
                                  "'%s' is not a setting; expected port=HEX, window=HEX, clock=HZ "
                                  "(as in port=300,window=d000,clock=25e6)",
                                  item.c_str());
        if (key == "port") {
            if (!parse_hex16(value, s.port_base))
                machine_setting_error(jumpers_variable,
                                      "port '%s' is not a hexadecimal port base (0 to fff8)",
                                      value.c_str());
        } else if (key == "window") {
            if (!parse_hex16(value, s.window_segment))
                machine_setting_error(jumpers_variable,
                                      "window '%s' is not a hexadecimal segment (such as d000)",
                                      value.c_str());
        } else {
            char* end = nullptr;
            double clock = value.empty() ? NAN : std::strtod(value.c_str(), &end);
            // The order matters: end is set only when strtod ran, so the empty test must come
            // before *end. A NaN would slip through both range comparisons, hence isfinite.
            if (value.empty() || *end || !std::isfinite(clock) || clock < 1e4 || clock > 1e9)
                machine_setting_error(jumpers_variable,
                                      "clock '%s' is not a clock in Hz from 1e4 to 1e9 (such as 25e6)",
                                      value.c_str());
            s.clock = clock;
        }
    }
    // Checked after the whole list, so the defaults are tested too, and of a repeated key only the
    // last value.
    check_port(s.port_base);
    check_window(s.window_segment);

    if (pace && *pace) {
        if (std::strcmp(pace, "fast") == 0) s.pace_fast = true;
        else if (std::strcmp(pace, "realtime") == 0) s.pace_fast = false;
        else
            machine_setting_error(pace_variable, "'%s' is not a pace; expected realtime or fast",
                                  pace);
    }
    return s;
}
