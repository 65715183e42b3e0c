// The console model: an ANSI driver in front of the BIOS teletype (INT 10h 0Eh) and the
// cursor service (INT 10h 02h). Text reaches display memory through the bus, so the window,
// the snapshots and tests see it exactly as a program's own writes.
#include "pc/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "pc/bios.h"
#include "pc/bus.h"
#include "pc/font_8x8.h"
#include "machine.h"
#include "machine_hooks.h"
#include "pc/screen.h"

namespace {

constexpr uint16_t text_segment = 0xB800;
constexpr uint16_t planar_segment = 0xA000;
constexpr int columns = screen_text_columns;
constexpr int rows = screen_text_rows;
constexpr uint8_t blank_attribute = 0x07;

void teletype(uint8_t character);

struct cursor_position {
    uint8_t row;
    uint8_t column;
};

struct console_record {
    cursor_position cursor[8];  // one per display page, as the BIOS keeps them
    uint64_t mode_set_seen = ~uint64_t(0); // the mode set the cursors belong to
    int terminal_cursor = -1;   // -1 undecided, 0 no, 1 yes
    // Escape sequence being parsed: 0 none, 1 after ESC, 2 inside ESC [.
    int escape_state = 0;
    std::string escape_text;    // parameters and intermediates after "ESC [", bounded
    // The characters the teletype wrote on the mode 6 screen, as text, for a monitor that
    // shows text as text (the terminal); 0 where it wrote none.
    uint16_t graphics_text[rows][columns] = {};
    int line_echo = -1;         // line answers from standard input echoed: -1 undecided, 0, 1
};
console_record console;

void forget_graphics_text() {
    for (auto& row : console.graphics_text)
        for (auto& cell : row) cell = 0;
}

bool terminal_cursor() {
    if (console.terminal_cursor < 0) console.terminal_cursor = isatty(STDOUT_FILENO) ? 1 : 0;
    return console.terminal_cursor == 1;
}

void home_all_cursors() {
    for (auto& c : console.cursor) c = {0, 0};
}

// The adapter shows the cursor of page 0.
void show_cursor() { screen_set_cursor(console.cursor[0].row, console.cursor[0].column); }

// A mode set by anyone homes the cursors, as the BIOS mode set does.
void follow_mode() {
    if (screen_mode_sets() != console.mode_set_seen) {
        console.mode_set_seen = screen_mode_sets();
        forget_graphics_text();
        home_all_cursors();
        show_cursor();
    }
}

void move_terminal_cursor(int row, int column) {
    if (!terminal_cursor()) return;
    char sequence[16];
    int n = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, column + 1);
    machine_host.console_output(sequence, size_t(n));
}

uint16_t cga_offset(int y, int byte) {
    return uint16_t((y >> 1) * 80 + (y & 1) * 0x2000 + byte);
}

void write_glyph(uint8_t character, int row, int column) {
    uint8_t mode = screen_mode();
    if (mode == 3) {
        pokeb(text_segment, uint16_t((row * columns + column) * 2), character);
    } else if (mode == 6) {
        for (int i = 0; i < 8; i++)
            pokeb(text_segment, cga_offset(row * 8 + i, column), font_8x8[character][i]);
        console.graphics_text[row][column] = uint16_t(0x100 | character);
    }
    // Mode 10h text is the graphics library's own business; the teletype only moves there.
}

void scroll_up() {
    uint8_t mode = screen_mode();
    if (mode == 3) {
        for (uint16_t o = 0; o < (rows - 1) * columns * 2; o++)
            pokeb(text_segment, o, peekb(text_segment, uint16_t(o + columns * 2)));
        for (int c = 0; c < columns; c++) {
            uint16_t o = uint16_t(((rows - 1) * columns + c) * 2);
            pokeb(text_segment, o, ' ');
            pokeb(text_segment, uint16_t(o + 1), blank_attribute);
        }
    } else if (mode == 6) {
        for (int y = 0; y < 200 - 8; y++)
            for (int b = 0; b < 80; b++)
                pokeb(text_segment, cga_offset(y, b), peekb(text_segment, cga_offset(y + 8, b)));
        for (int y = 200 - 8; y < 200; y++)
            for (int b = 0; b < 80; b++) pokeb(text_segment, cga_offset(y, b), 0);
        for (int r = 0; r < rows - 1; r++)
            for (int c = 0; c < columns; c++)
                console.graphics_text[r][c] = console.graphics_text[r + 1][c];
        for (int c = 0; c < columns; c++) console.graphics_text[rows - 1][c] = 0;
    }
}

void clear_screen() {
    if (screen_is_graphics()) machine_host.screen_left();
    forget_graphics_text();
    uint8_t mode = screen_mode();
    if (mode == 3) {
        for (int i = 0; i < rows * columns; i++) {
            pokeb(text_segment, uint16_t(i * 2), ' ');
            pokeb(text_segment, uint16_t(i * 2 + 1), blank_attribute);
        }
    } else if (mode == 6) {
        for (uint32_t o = 0; o < 0x4000; o++) pokeb(text_segment, uint16_t(o), 0);
    } else if (mode == 0x10) {
        // With the adapter's registers at rest a write of 0 clears all four planes.
        for (uint32_t o = 0; o < 28000; o++) pokeb(planar_segment, uint16_t(o), 0);
    }
    follow_mode();
    console.cursor[0] = {0, 0};
    show_cursor();
    if (terminal_cursor()) machine_host.console_output("\x1b[H", 3);
}

void set_mode(uint8_t mode) {
    bios_set_video_mode(mode);
    follow_mode();
}

void carry_out_sequence(char final_byte) {
    const std::string& p = console.escape_text;
    if (final_byte == 'J' && p == "2") clear_screen();
    else if (final_byte == 'h' && p == "=3") set_mode(3);
    else if (final_byte == 'h' && p == "=6") set_mode(6);
    // Every other sequence is skipped.
}

void show_byte(char c) {
    uint8_t b = uint8_t(c);
    switch (console.escape_state) {
    case 1:
        if (b == '[') {
            console.escape_state = 2;
            console.escape_text.clear();
        } else {
            console.escape_state = 0; // a two-byte escape sequence, skipped
        }
        return;
    case 2:
        if (b >= 0x40 && b <= 0x7E) {
            console.escape_state = 0;
            carry_out_sequence(char(b));
        } else if (console.escape_text.size() < 32) {
            console.escape_text.push_back(char(b));
        }
        return;
    default:
        break;
    }
    if (b == 0x1B) {
        console.escape_state = 1;
        return;
    }
    if (b == '\n') bios_teletype('\r'); // DOS text-mode output: "\n" reaches the console as CR LF
    bios_teletype(b);
}

} // namespace

void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    follow_mode();
    console.cursor[page & 7] = {row, column};
    if ((page & 7) == 0) {
        show_cursor();
        move_terminal_cursor(row, column);
    }
}

void bios_teletype(uint8_t character) {
    teletype(character);
    show_cursor();
}

namespace {
void teletype(uint8_t character) {
    follow_mode();
    cursor_position& c = console.cursor[0];
    // A cursor set outside the screen is brought back onto it before anything is written.
    if (c.row >= rows) c.row = rows - 1;
    if (c.column >= columns) c.column = columns - 1;
    switch (character) {
    case 7: // bell: no speaker here
        return;
    case 8:
        if (c.column > 0) c.column--;
        return;
    case '\r':
        c.column = 0;
        return;
    case '\n':
        if (c.row == rows - 1) scroll_up();
        else c.row++;
        return;
    default:
        write_glyph(character, c.row, c.column);
        if (++c.column == columns) {
            c.column = 0;
            if (c.row == rows - 1) scroll_up();
            else c.row++;
        }
    }
}
} // namespace

void console_show(const char* text, size_t length) {
    for (size_t i = 0; i < length; i++) show_byte(text[i]);
}

void console_write(const char* text, size_t length) {
    machine_host.console_output(text, length);
    console_show(text, length);
    machine_poll(); // the monitor shows what was printed (and comes up with the first output)
}

int console_vprintf(const char* format, va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    if (n >= 0 && size_t(n) < sizeof small) {
        console_write(small, size_t(n));
    } else if (n >= 0) {
        std::string big(size_t(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, again);
        console_write(big.data(), size_t(n));
    }
    va_end(again);
    return n;
}

int console_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = console_vprintf(format, args);
    va_end(args);
    return n;
}

uint8_t console_cursor_row() {
    follow_mode();
    return console.cursor[0].row;
}

uint8_t console_cursor_column() {
    follow_mode();
    return console.cursor[0].column;
}

void console_set_terminal_cursor(bool follow) { console.terminal_cursor = follow ? 1 : 0; }

bool console_terminal_cursor_follows() { return terminal_cursor(); }

bool console_read_line(std::string& line) { return machine_host.console_read_line(line); }

void console_set_line_echo(bool echo) { console.line_echo = echo ? 1 : 0; }

int console_line_echo() { return console.line_echo; }

int console_graphics_character(int row, int column) {
    if (row < 0 || row >= rows || column < 0 || column >= columns || screen_mode() != 6) return -1;
    follow_mode();
    uint16_t written = console.graphics_text[row][column];
    if (written == 0) return -1;
    uint8_t character = uint8_t(written);
    // Only while its glyph stands there as written: the program may have drawn over it.
    for (int i = 0; i < 8; i++)
        if (peekb(text_segment, cga_offset(row * 8 + i, column)) != font_8x8[character][i]) return -1;
    return character;
}
