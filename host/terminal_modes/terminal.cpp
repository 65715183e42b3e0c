#include "terminal_modes/terminal.h"

#include "pc/key_codes.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int terminal_fd = 0;
// Time allowed between the bytes of one escape sequence: terminals send a key's sequence in
// one write, so this only matters on slow links.
constexpr int sequence_gap_ms = 50;

bool present = false;
bool hung = false; // it was a key source, and hung up
struct termios line_modes;              // as the terminal was before the key modes
volatile sig_atomic_t in_key_modes = 0; // line_modes is valid and must be put back
volatile sig_atomic_t stopped_in_key_modes = 0;

uint8_t pending[32]; // bytes read but not yet taken as a key
size_t pending_count = 0;

bool enter_key_modes() {
    if (!present) return false;
    if (in_key_modes) return true;
    // In the background the terminal's keys belong to another program (and changing its
    // modes would stop this one).
    if (tcgetpgrp(terminal_fd) != getpgrp()) return false;
    struct termios modes;
    if (tcgetattr(terminal_fd, &modes) != 0) return false;
    line_modes = modes;
    modes.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN); // ISIG stays: Ctrl C works
    modes.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR);            // Enter reads as 13
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    in_key_modes = 1;
    // TCSANOW: nothing typed ahead is flushed.
    if (tcsetattr(terminal_fd, TCSANOW, &modes) != 0) {
        in_key_modes = 0;
        return false;
    }
    return true;
}

// Whether the terminal has hung up, from what a poll of it found. In key modes a read that
// finds nothing returns 0 as an ended input does, so the poll alone tells them apart; a
// terminal that hung up stays ready to read, for ever, and must stop being a key source.
bool hung_up(short revents) {
    if (!(revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
    present = false;
    hung = true;
    return true;
}

// One byte within timeout_ms (0: only if already there).
bool read_byte(int timeout_ms) {
    if (pending_count == sizeof pending) return false;
    struct pollfd p = {terminal_fd, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready <= 0 || hung_up(p.revents) || !(p.revents & POLLIN)) return false;
    uint8_t byte;
    ssize_t n = read(terminal_fd, &byte, 1);
    if (n != 1) return false;
    pending[pending_count++] = byte;
    return true;
}

// A test that cannot read keys (the terminal is another program's, or not this session's)
// still notices a hang-up.
void notice_hang_up() {
    struct pollfd p = {terminal_fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) hung_up(p.revents);
}

void take_pending(size_t used) {
    std::memmove(pending, pending + used, pending_count - used);
    pending_count -= used;
}

// One key from the pending bytes and what the terminal sends within first_timeout_ms.
int read_one_key(int first_timeout_ms) {
    if (pending_count == 0 && !read_byte(first_timeout_ms)) return -1;
    for (;;) {
        size_t used = 0;
        int key = terminal_decode(pending, pending_count, used);
        if (key == terminal_incomplete) {
            if (read_byte(sequence_gap_ms)) continue;
            // The rest never came: the first byte was the Esc key itself.
            key = 27;
            used = 1;
        }
        take_pending(used);
        if (key != terminal_unknown) return key;
        if (pending_count == 0) return -1;
    }
}

// The parameters of a CSI or SS3 sequence: the first number and the xterm modifier.
void parse_parameters(const uint8_t* p, size_t n, int& first, int& modifier) {
    first = 1;
    modifier = 1;
    int field = 0, value = 0;
    bool any = false;
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || p[i] == ';') {
            if (any && field == 0) first = value;
            if (any && field == 1) modifier = value;
            ++field;
            value = 0;
            any = false;
        } else if (p[i] >= '0' && p[i] <= '9') {
            if (value < 1000) value = value * 10 + (p[i] - '0');
            any = true;
        }
    }
}

int final_key(uint8_t final, int modifier) {
    int m = modifier > 1 ? modifier - 1 : 0;
    bool shift = m & 1, alt = m & 2, ctrl = m & 4;
    switch (final) {
    case 'A': return key_up;
    case 'B': return key_down;
    case 'C': return key_right;
    case 'D': return key_left;
    case 'H': return key_home;
    case 'F': return key_end;
    case 'P': return function_key(1, shift, ctrl, alt);
    case 'Q': return function_key(2, shift, ctrl, alt);
    case 'R': return function_key(3, shift, ctrl, alt);
    case 'S': return function_key(4, shift, ctrl, alt);
    case 'M': return 13; // keypad Enter in application mode
    default: return terminal_unknown;
    }
}

// ESC [ n ~ (VT220 style): editing keys, F1-F10, and the host's F11 and F12.
int tilde_key(int number, int modifier) {
    int m = modifier > 1 ? modifier - 1 : 0;
    bool shift = m & 1, alt = m & 2, ctrl = m & 4;
    switch (number) {
    case 1: case 7: return key_home;
    case 2: return key_insert;
    case 3: return key_delete;
    case 4: case 8: return key_end;
    case 5: return key_pgup;
    case 6: return key_pgdn;
    case 11: case 12: case 13: case 14: case 15:
        return function_key(number - 10, shift, ctrl, alt);
    case 17: case 18: case 19: case 20: case 21:
        return function_key(number - 11, shift, ctrl, alt);
    case 23: return terminal_f11;
    case 24: return terminal_f12;
    default: return terminal_unknown;
    }
}
} // namespace

int terminal_decode(const uint8_t* b, size_t n, size_t& used) {
    used = 0;
    if (n == 0) return terminal_incomplete;
    if (b[0] != 27) {
        used = 1;
        if (b[0] == 0x7F) return 8; // the terminal's Backspace is the PC's 8
        return b[0];
    }
    if (n == 1) return terminal_incomplete;
    if (b[1] != '[' && b[1] != 'O') { // Esc, then another key
        used = 1;
        return 27;
    }
    if (n == 2) return terminal_incomplete;
    if (b[1] == '[' && b[2] == '[') { // Linux console F1-F5: ESC [ [ A..E
        if (n == 3) return terminal_incomplete;
        used = 4;
        if (b[3] >= 'A' && b[3] <= 'E') return function_key(b[3] - 'A' + 1, false, false, false);
        return terminal_unknown;
    }
    // Parameter bytes, intermediate bytes, then the final byte.
    size_t i = 2;
    while (i < n && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
    while (i < n && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
    if (i == n) {
        if (n < sizeof pending) return terminal_incomplete;
        used = n; // longer than any key's sequence
        return terminal_unknown;
    }
    used = i + 1;
    if (b[i] < 0x40 || b[i] > 0x7E) return terminal_unknown;
    int first, modifier;
    parse_parameters(b + 2, i - 2, first, modifier);
    if (b[1] == 'O') return final_key(b[i], first > 1 ? first : 1); // ESC O 2 P: modifier only
    if (b[i] == '~') return tilde_key(first, modifier);
    return final_key(b[i], modifier);
}

void terminal_setup() {
    terminal_restore();
    present = isatty(terminal_fd) == 1;
    hung = false;
    pending_count = 0;
}

bool terminal_is_source() { return present; }
bool terminal_hung_up() { return hung; }

void terminal_restore() {
    if (!in_key_modes) return;
    tcsetattr(terminal_fd, TCSANOW, &line_modes);
    in_key_modes = 0;
}

int terminal_test_key() {
    if (!present) return -1;
    if (!enter_key_modes()) {
        notice_hang_up();
        return -1;
    }
    return read_one_key(0);
}

void terminal_wait_begin() {}

int terminal_wait_key(int timeout_ms) {
    if (!present || !enter_key_modes()) {
        if (present) notice_hang_up();
        poll(nullptr, 0, timeout_ms); // in the background: nothing to read, but no spinning
        return -1;
    }
    return read_one_key(timeout_ms);
}

void terminal_wait_end() { terminal_restore(); }

bool terminal_begin_reply() { return present && enter_key_modes(); }

int terminal_reply_byte(int timeout_ms) {
    if (!present || !in_key_modes) return -1;
    struct pollfd p = {terminal_fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return -1;
    uint8_t byte;
    if (read(terminal_fd, &byte, 1) != 1) return -1;
    return byte;
}

void terminal_give_back(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count && pending_count < sizeof pending; ++i)
        pending[pending_count++] = bytes[i];
}

void terminal_before_stop() {
    stopped_in_key_modes = in_key_modes;
    terminal_restore();
}

void terminal_after_stop() {
    if (stopped_in_key_modes) {
        stopped_in_key_modes = 0;
        enter_key_modes();
    }
}
